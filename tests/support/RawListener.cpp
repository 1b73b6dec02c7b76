/*
 * Serves TCP senders one at a time from a background thread: each connection is read until the
 * sender closes it, and its bytes become one entry in jobs_. The constructor binds and listens
 * before it starts the thread, so a client can connect as soon as the object exists. The test's
 * thread and the serving thread share jobs_ under mutex_, and jobArrived_ wakes a waiter after
 * each new entry.
 */
#include "tests/support/RawListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

// Both reading loops look at stop_ again after at most this wait, so an idle or silent sender
// cannot hold up the join in the destructor.
constexpr int kPollMs = 100;

bool Readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, kPollMs) > 0;
}

}  // namespace

RawListener::RawListener() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0, so the system picks a free port; getsockname then reads back which one it
  // was.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(socket_, 4) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error("raw listener: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawListener::~RawListener() {
  stop_ = true;
  thread_.join();
  close(socket_);
}

void RawListener::Serve() {
  while (!stop_) {
    if (!Readable(socket_)) continue;
    int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string bytes = Receive(connection);
    close(connection);
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(bytes));
    jobArrived_.notify_all();
  }
}

std::string RawListener::Receive(int connection) {
  std::string bytes;
  char buffer[4096];
  while (!stop_) {
    if (!Readable(connection)) continue;
    ssize_t count = read(connection, buffer, sizeof buffer);
    if (count <= 0) break;  // the sender has finished
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

bool RawListener::WaitForJobs(std::size_t count, std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers jobs that arrived before the call.
  return jobArrived_.wait_for(lock, timeout, [&] { return jobs_.size() >= count; });
}

std::vector<std::string> RawListener::Jobs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_;
}

}  // namespace testing_support
