/*
 * Manages a print queue by running lpadmin through the shell, so the queue exists in the scheduler
 * exactly as long as its object is meant to live.
 */
#include "tests/support/CupsQueue.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

bool StartCupsScheduler() { return Run("bash '" VARNEL_SOURCE_DIR "/scripts/start-cups.sh'"); }

CupsQueue::CupsQueue(int port) {
  static int counter = 0;
  // The process id separates test programs running at the same time, the counter the queues within
  // one.
  name_ = "varnel_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  if (!Run("lpadmin -p " + name_ + " -v socket://127.0.0.1:" + std::to_string(port) + " -E"))
    throw std::runtime_error("lpadmin could not add the queue " + name_ +
                             " (is the scheduler running? scripts/start-cups.sh)");
}

CupsQueue::~CupsQueue() {
  // The earlier default is put back before the queue goes; without one there is nothing to
  // restore.
  if (madeDefault_ && !previousDefault_.empty() && previousDefault_ != name_)
    Run("lpadmin -d '" + previousDefault_ + "'");
  Run("lpadmin -x " + name_);
}

bool CupsQueue::MakeDefault() {
  // cupsGetDefault2 prefers these variables to the scheduler's default, so they must go before it
  // is asked.
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  // Only the first call records the earlier default; a second would record this queue itself.
  if (!madeDefault_) {
    const char* current = cupsGetDefault2(CUPS_HTTP_DEFAULT);
    previousDefault_ = current ? current : "";
  }
  madeDefault_ = true;
  return Run("lpadmin -d " + name_);
}

}  // namespace testing_support
