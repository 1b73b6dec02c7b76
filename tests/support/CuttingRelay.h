#pragma once
// A TCP relay on 127.0.0.1 in front of the local Firebird server that cuts one connection on
// demand: when the client sends a chosen message (the n-th burst of bytes the relay carries from
// any client, counted from the last arming), it closes both sides of that connection at once,
// without forwarding the message, as a line that drops does. Every other byte passes unchanged.
#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

// The address of a port on 127.0.0.1.
sockaddr_in LoopbackAddress(int port);

class CuttingRelay {
 public:
  explicit CuttingRelay(int serverPort = 3050);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  // The 127.0.0.1 port clients connect to.
  int Port() const { return port_; }
  // Cuts the connection that carries the client's n-th message from now on (1: the next one);
  // 0 disarms. One cut per arming. With `staysDown` the line stays down after the cut: every
  // new connection is closed at once, until the next call.
  void CutAtMessage(long n, bool staysDown = false);
  // Connections cut so far.
  int Cuts() const { return cuts_.load(); }
  // Messages the clients sent so far, over every connection.
  long Messages() const { return messages_.load(); }

 private:
  struct Link;
  void Accept();
  void Pump(std::shared_ptr<Link> link);

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<long> countdown_{0};
  std::atomic<int> cuts_{0};
  std::atomic<long> messages_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> staysDown_{false};
  std::atomic<bool> down_{false};
  std::mutex mutex_;
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testing_support
