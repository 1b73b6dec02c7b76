#pragma once
// Benchmarks of the search of a day over every terminal, registered with the sale query's
// (QueryBench.cpp): the search of one store (SearchBench.cpp) and of a chain
// (ChainSearchBench.cpp), and what both use to watch a search run.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desk/TerminalSearch.h"

namespace testing_support {
class FarHostNetwork;
class FirebirdFixture;
}  // namespace testing_support

namespace bench {

void RegisterSearchBenchmarks();
void RegisterChainSearchBenchmarks();

// A positive whole number from the environment variable, or `fallback`.
int FromEnvironment(const char* name, int fallback);
// The terminal number of the n-th generated terminal: four digits, "0001".
std::string TerminalNumber(int n);

// Makes the far host's network with every TCP packet of the far host dropped, so that a terminal
// at its address is switched off; empty, or why the network cannot be made.
std::string CreateNetworkWithSwitchedOffHost(testing_support::FarHostNetwork& network);
// A search's settings on the fixture's databases, the central one reached at `centralAddress`,
// with the real driver and echo clients.
desk::SearchSettings RealSearchSettings(testing_support::FirebirdFixture& databases,
                                        const std::string& centralAddress);

// Resident memory of the process now, in bytes.
double ResidentBytes();
// Threads and open file descriptors of the process now.
int ThreadCount();
int OpenDescriptors();

// Counts what a search tells and keeps no rows: the terminals ended and searched, the sales
// found, the longest a terminal took (from its taking to its end, among the searched ones).
class CountingObserver final : public desk::ISearchObserver {
 public:
  void TerminalsListed(const std::vector<desk::TerminalStatus>&) override {}
  void StatusChanged(std::size_t, const desk::TerminalStatus& status) override;
  void SalesFound(const std::string&, const db::RowSet& sales) override {
    found_ += sales.Rows.size();
  }
  void Finished(const std::string& error) override;

  void WaitFinished();
  void WaitEnded(int count);
  std::size_t Found() const { return found_; }
  int Searched();
  double SlowestSearched();
  std::string Error();

 private:
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  int ended_ = 0;
  int searched_ = 0;
  double slowest_ = 0;
  bool finished_ = false;
  std::string error_;
  std::atomic<std::size_t> found_{0};
};

// Samples the resident memory, the threads and the open descriptors of the process every 5 ms
// while it lives; the peaks above what it had at the start.
class MemorySampler {
 public:
  MemorySampler();
  ~MemorySampler() { Stop(); }
  double PeakAboveStart();
  int PeakThreads();
  int PeakDescriptors();

 private:
  void Stop();
  double base_;
  std::atomic<double> peak_;
  int baseThreads_;
  int baseDescriptors_;
  std::atomic<int> threads_{0};
  std::atomic<int> descriptors_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
