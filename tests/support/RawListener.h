#pragma once
// A stand-in for a networked receipt printer: listens on 127.0.0.1 and keeps the bytes of every
// connection, as a raw printer port (9100) would receive a CUPS socket job.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RawListener {
 public:
  // Listens on a free port of 127.0.0.1 until destroyed.
  RawListener();
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int Port() const { return port_; }
  // Waits until `count` connections have ended; false when the time runs out first.
  bool WaitForJobs(std::size_t count, std::chrono::seconds timeout);
  // The bytes of each ended connection, in order.
  std::vector<std::string> Jobs() const;

 private:
  void Serve();
  std::string Receive(int connection);

  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable jobArrived_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};

}  // namespace testing_support
