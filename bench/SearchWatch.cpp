// What the search benchmarks use to watch a search run (SearchBench.h).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/SearchBench.h"
#include "db/FirebirdDriver.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FarHost.h"
#include "tests/support/FirebirdFixture.h"

namespace bench {

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  // atoi gives 0 for text that does not begin with a number, so an unset, zero, negative or
  // non-numeric variable yields the fallback; "600x" still reads as 600.
  return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string TerminalNumber(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", n);
  return text;
}

std::string CreateNetworkWithSwitchedOffHost(testing_support::FarHostNetwork& network) {
  std::string skip = network.Create();
  if (!skip.empty()) return skip;
  // The rule sends only the far host's TCP packets to table 100, whose single default route is the
  // blackhole added next. Echo replies are ICMP and keep the normal routes, so the host still
  // answers a ping while a TCP connect to it runs into its timeout.
  testing_support::RunQuietly("ip -n " + network.Far() +
                              " rule add ipproto tcp table 100 pref 100");
  testing_support::RunQuietly("ip -n " + network.Far() + " route add blackhole default table 100");
  return {};
}

desk::SearchSettings RealSearchSettings(testing_support::FirebirdFixture& databases,
                                        const std::string& centralAddress) {
  desk::SearchSettings settings;
  settings.Driver = std::make_shared<db::FirebirdDriver>();
  settings.Central = databases.Params(testing_support::SampleDb::Central);
  // The fixture's own database value is replaced by the "address:path" form, so connections go
  // through the given address, such as a relay.
  settings.Central.SetValue("Database", centralAddress + ":" + databases.CentralPath());
  settings.Reach.PosLoc = databases.TerminalPath();
  settings.NewEchoClient = [] { return std::make_shared<platform::TIdIcmpClient>(); };
  return settings;
}

double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  // The second field of statm is the resident size in pages. If the file cannot be read both stay
  // 0, and so does the result.
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

int OpenDescriptors() {
  std::error_code error;
  // The descriptor that lists the folder is counted too. It is in the starting count as well as in
  // the samples, so it cancels out in a difference.
  int count = 0;
  for (auto entry = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
    ++count;
  return count;
}

void CountingObserver::StatusChanged(std::size_t, const desk::TerminalStatus& status) {
  // Waiting and Searching are passing states; any other counts as the terminal's end, but only
  // Found counts as searched and enters the slowest time.
  if (status.State == desk::TerminalState::Searching ||
      status.State == desk::TerminalState::Waiting)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  ++ended_;
  if (status.State == desk::TerminalState::Found) {
    ++searched_;
    slowest_ = std::max(slowest_, status.Seconds);
  }
  ended_changed_.notify_all();
}

void CountingObserver::Finished(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  error_ = error;
  ended_changed_.notify_all();
}

void CountingObserver::WaitFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_changed_.wait(lock, [this] { return finished_; });
}

void CountingObserver::WaitEnded(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The end of the search also releases the waiter, otherwise a search over fewer than `count`
  // terminals would block here forever.
  ended_changed_.wait(lock, [&] { return ended_ >= count || finished_; });
}

int CountingObserver::Searched() {
  std::lock_guard<std::mutex> lock(mutex_);
  return searched_;
}

double CountingObserver::SlowestSearched() {
  std::lock_guard<std::mutex> lock(mutex_);
  return slowest_;
}

std::string CountingObserver::Error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

MemorySampler::MemorySampler()
    : base_(ResidentBytes()),
      peak_(base_),
      baseThreads_(ThreadCount()),
      baseDescriptors_(OpenDescriptors()) {
  // Started in the body, once every member the loop reads is initialised. Only this thread writes
  // the peaks, so a load followed by a store loses no update.
  thread_ = std::thread([this] {
    while (!stop_) {
      peak_ = std::max(peak_.load(), ResidentBytes());
      threads_ = std::max(threads_.load(), ThreadCount());
      descriptors_ = std::max(descriptors_.load(), OpenDescriptors());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

double MemorySampler::PeakAboveStart() {
  Stop();
  return peak_ - base_;
}

int MemorySampler::PeakThreads() {
  Stop();
  // The base was read before the sampling thread began, so the result includes that thread.
  return threads_ - baseThreads_;
}

int MemorySampler::PeakDescriptors() {
  Stop();
  return descriptors_ - baseDescriptors_;
}

void MemorySampler::Stop() {
  // Each peak getter stops the sampling for good, so call them only after the work being measured.
  // The joinable test lets the getters and the destructor call this repeatedly.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace bench
