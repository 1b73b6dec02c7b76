/*
 * Collects the callbacks of a terminal search under one mutex and lets a test block until the
 * search has reached a given point. Status changes feed two running counters and Finished sets a
 * flag; both notify changed_, on which the three Wait methods sleep. The getters return copies, so
 * a test can inspect them while the search goes on.
 */
#include "tests/support/SearchRecorder.h"

#include <algorithm>

namespace testing_support {

void SearchRecorder::TerminalsListed(const std::vector<desk::TerminalStatus>& terminals) {
  std::lock_guard<std::mutex> lock(mutex_);
  statuses_ = terminals;
}

void SearchRecorder::StatusChanged(std::size_t index, const desk::TerminalStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // TerminalsListed has to come first: at() throws for an index outside the stored list.
  statuses_.at(index) = status;
  // Any state but Searching counts as an end, whether the terminal succeeded or failed.
  if (status.State == desk::TerminalState::Searching)
    ++started_;
  else
    ++ended_;
  changed_.notify_all();
}

void SearchRecorder::SalesFound(const std::string& mchNo, const db::RowSet& sales) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Rows need at least three columns.
  for (const auto& sale : sales.Rows)
    found_.push_back(mchNo + "|" + sale[0].Text + "|" + sale[2].Text);
}

void SearchRecorder::Finished(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  error_ = error;
  changed_.notify_all();
}

bool SearchRecorder::WaitFinished(std::chrono::seconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, bound, [this] { return finished_; });
}

bool SearchRecorder::WaitStarted(std::size_t count, std::chrono::seconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return started_ >= count; });
}

bool SearchRecorder::WaitEnded(std::size_t count, std::chrono::seconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A finished search ends the wait even with fewer than count ended terminals.
  return changed_.wait_for(lock, bound, [&] { return finished_ || ended_ >= count; });
}

std::vector<std::string> SearchRecorder::Found() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> found = found_;
  // Terminals may report in varying order; sorting makes the result comparable.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<desk::TerminalStatus> SearchRecorder::Statuses() {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::string SearchRecorder::Error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace testing_support
