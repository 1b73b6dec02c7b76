/*
 * Passes TCP traffic between clients and a local server and breaks a connection at a chosen
 * message. One thread accepts clients, and each connection gets a Link and a Pump thread of its
 * own. CutAtMessage sets a countdown that all pumps share.
 */
#include "tests/support/CuttingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

bool SendAll(int socket, const char* bytes, std::size_t size) {
  while (size > 0) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(socket, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Close only shuts the sockets down, once. The descriptors stay open until the pumps have ended,
// so their numbers cannot be reused while a pump still polls them.
struct CuttingRelay::Link {
  int client = -1;
  int server = -1;
  std::atomic<bool> closed{false};
  void Close() {
    if (closed.exchange(true)) return;
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
  }
};

CuttingRelay::CuttingRelay(int serverPort) : serverPort_(serverPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free port, which getsockname then reads back.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 16) ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length))
    throw std::runtime_error("the relay cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

CuttingRelay::~CuttingRelay() {
  // The acceptor is woken and joined first, so no link or thread is added while the links are shut
  // down and the pumps joined.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& link : links_) link->Close();
  }
  for (std::thread& thread : threads_) thread.join();
  for (auto& link : links_) {
    ::close(link->client);
    ::close(link->server);
  }
  ::close(listener_);
}

// With n = 1 the next message from a client is cut; 0 or less cuts none. The call also ends an
// earlier down state.
void CuttingRelay::CutAtMessage(long n, bool staysDown) {
  countdown_ = n;
  staysDown_ = staysDown;
  down_ = false;
}

void CuttingRelay::Accept() {
  while (!stopping_) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    if (down_) {
      ::close(client);
      continue;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(serverPort_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      continue;
    }
    int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto link = std::make_shared<Link>();
    link->client = client;
    link->server = server;
    std::lock_guard<std::mutex> lock(mutex_);
    links_.push_back(link);
    threads_.emplace_back([this, link] { Pump(link); });
  }
}

void CuttingRelay::Pump(std::shared_ptr<Link> link) {
  char buffer[1 << 16];
  while (!link->closed) {
    pollfd watched[2] = {{link->client, POLLIN, 0}, {link->server, POLLIN, 0}};
    // The timeout of 200 ms makes the loop look at closed again even without traffic.
    if (::poll(watched, 2, 200) <= 0) continue;
    for (int side = 0; side < 2 && !link->closed; ++side) {
      if (!(watched[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int from = side == 0 ? link->client : link->server;
      const int to = side == 0 ? link->server : link->client;
      const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0) {
        link->Close();
        break;
      }
      // A message is whatever one recv from the client returns, not a unit of the protocol;
      // replies are not counted.
      if (side == 0) {
        ++messages_;
        long left = countdown_.load();
        // The exchange gives each message its own count across pumps. After n = 2 the first
        // message sees 2, the second sees 1 and is cut unsent, and later ones see 0.
        while (left > 0 && !countdown_.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 1) {
          // Set before the link closes, so a client that reconnects at once is already turned
          // away.
          if (staysDown_) down_ = true;
          ++cuts_;
          link->Close();
          break;
        }
      }
      if (!SendAll(to, buffer, static_cast<std::size_t>(n))) link->Close();
    }
  }
}

}  // namespace testing_support
