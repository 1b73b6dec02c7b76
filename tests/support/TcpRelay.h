#pragma once
// A TCP relay in front of the local Firebird server (127.0.0.1:3050) that a test can make fail as
// a line does: fall silent (bytes are taken in but nothing is passed on either way, as on a line
// whose packets are lost) or be cut (every connection through it closed, as when the server
// restarts). It listens on a 127.0.0.0/8 address, or on an address of a network namespace of the
// test's own.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class TcpRelay {
 public:
  // Listens on `address`:`port` (port 0: any free one), inside the network namespace `ns` when
  // given; connects onward to the server from this process's own namespace.
  TcpRelay(const std::string& address, int port, const std::string& ns = {}, int serverPort = 3050);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int Port() const { return port_; }
  // "address/port" as a Firebird location takes it before ":path".
  std::string Server() const { return address_ + "/" + std::to_string(port_); }

  // Nothing passes any more (or again), in either direction; connections stay open.
  void Mute(bool muted = true) { muted_ = muted; }
  // Closes every connection through the relay; new ones pass again.
  void Cut();
  // Calls `action` once, on the relay's thread, when the server has kept a client waiting for
  // its answer longer than `wait` (the traffic is encrypted: its timing is what a test can see).
  void OnSlowAnswer(std::chrono::milliseconds wait, std::function<void()> action);

 private:
  void Serve();

  std::string address_;
  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  int wakeUp_[2] = {-1, -1};
  std::atomic<bool> muted_{false};
  std::atomic<bool> cut_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::chrono::milliseconds slowAnswer_{0};
  std::function<void()> action_;
  std::thread thread_;
};

}  // namespace testing_support
