#pragma once
// Keeps what a search over the terminals tells, from its threads, and waits on it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "desk/TerminalSearch.h"

namespace testing_support {

class SearchRecorder final : public desk::ISearchObserver {
 public:
  void TerminalsListed(const std::vector<desk::TerminalStatus>& terminals) override;
  void StatusChanged(std::size_t index, const desk::TerminalStatus& status) override;
  // Each sale as "<terminal>|<first column>|<third column>".
  void SalesFound(const std::string& mchNo, const db::RowSet& sales) override;
  void Finished(const std::string& error) override;

  // False after the bound.
  bool WaitFinished(std::chrono::seconds bound);
  // Until `count` terminals were taken by a worker.
  bool WaitStarted(std::size_t count, std::chrono::seconds bound);
  // Until the search finished or `count` terminals ended; false after the bound.
  bool WaitEnded(std::size_t count, std::chrono::seconds bound);

  // The sales found, sorted.
  std::vector<std::string> Found();
  std::vector<desk::TerminalStatus> Statuses();
  std::string Error();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<desk::TerminalStatus> statuses_;
  std::vector<std::string> found_;
  std::size_t started_ = 0;
  std::size_t ended_ = 0;
  bool finished_ = false;
  std::string error_;
};

}  // namespace testing_support
