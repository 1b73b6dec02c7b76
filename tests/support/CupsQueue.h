#pragma once
// A raw CUPS queue for one test, pointing at a printer port on 127.0.0.1 (a RawListener), on
// the local scheduler (scripts/start-cups.sh).
#include <string>

namespace testing_support {

// Starts the local CUPS scheduler unless it is running; false when it cannot be started.
bool StartCupsScheduler();

// Adds the queue socket://127.0.0.1:<port>, enabled and accepting jobs, under a name of its own;
// removes it again when destroyed. Throws std::runtime_error when the queue cannot be added.
class CupsQueue {
 public:
  explicit CupsQueue(int port);
  ~CupsQueue();
  CupsQueue(const CupsQueue&) = delete;
  CupsQueue& operator=(const CupsQueue&) = delete;

  const std::string& Name() const { return name_; }

  // Makes this queue the scheduler's default destination until the queue is removed, when the
  // earlier default (if any) comes back. LPDEST and PRINTER are cleared so that the scheduler's
  // default is the one that counts. False when lpadmin refuses.
  bool MakeDefault();

 private:
  std::string name_;
  bool madeDefault_ = false;
  std::string previousDefault_;
};

}  // namespace testing_support
