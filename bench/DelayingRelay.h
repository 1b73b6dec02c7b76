#pragma once
// A TCP relay on 127.0.0.1 in front of a local server port that holds every chunk of bytes for a
// fixed time in each direction, as a long network link would, and counts the round trips it
// carries: a burst of bytes from a client answered by the server counts once, however many
// packets either side sent in it.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace bench {

class DelayingRelay {
 public:
  DelayingRelay(int serverPort, std::chrono::milliseconds delayEachWay);
  // Listens on `address`:`port` instead, inside the network namespace `ns` when given; connects
  // onward to the server from this process's own namespace.
  DelayingRelay(int serverPort, std::chrono::milliseconds delayEachWay, const std::string& address,
                int port, const std::string& ns);
  ~DelayingRelay();
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  // The 127.0.0.1 port clients connect to.
  int Port() const { return port_; }
  // Round trips carried so far, over every connection.
  long RoundTrips() const { return roundTrips_.load(); }
  std::chrono::milliseconds Delay() const { return delay_; }

 private:
  void Serve();

  int serverPort_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  int wakeUp_[2] = {-1, -1};
  std::atomic<long> roundTrips_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace bench
