/*
 * Swaps in a Qt message handler that keeps the messages of one category in a shared list and drops
 * the others, until the destructor puts the previous handler back.
 */
#include "tests/support/FailureLogCapture.h"

#include <QString>

#include <cstring>
#include <mutex>

namespace testing_support {
namespace {

// Qt takes a plain function as handler, so the list and its lock live here, not in the object.
std::mutex mutex;
std::vector<std::string> messages;

void Collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (!context.category || std::strcmp(context.category, "varnel.failures") != 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  messages.push_back(message.toStdString());
}

}  // namespace

FailureLogCapture::FailureLogCapture() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    messages.clear();
  }
  previous_ = qInstallMessageHandler(Collect);
}

FailureLogCapture::~FailureLogCapture() { qInstallMessageHandler(previous_); }

std::vector<std::string> FailureLogCapture::Messages() const {
  std::lock_guard<std::mutex> lock(mutex);
  return messages;
}

}  // namespace testing_support
