#include "tests/support/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/FarHost.h"

namespace testing_support {
namespace {

sockaddr_in SocketAddress(const std::string& address, int port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1)
    throw std::invalid_argument("not an IPv4 address: " + address);
  return socketAddress;
}

int Listen(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets a relay take a port again while old connections on it are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at = SocketAddress(address, port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(fd, 16) != 0)
    throw std::runtime_error("relay: cannot listen on " + address + ":" + std::to_string(port) +
                             ": " + std::strerror(errno));
  return fd;
}

// One client's connection and the relay's own to the server.
struct Pair {
  int Client;
  int Server;
};

}  // namespace

TcpRelay::TcpRelay(const std::string& address, int port, const std::string& ns, int serverPort)
    : address_(address), serverPort_(serverPort) {
  if (ns.empty()) {
    listener_ = Listen(address, port);
  } else {
    // A socket belongs to the namespace it was created in; the visit ends with this block, before
    // the thread starts.
    NetworkNamespaceVisit inside(ns);  // the listening socket stays in the namespace
    listener_ = Listen(address, port);
  }
  sockaddr_in bound{};
  // With port 0 the system chooses, so the real number is read back.
  socklen_t size = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.sin_port);
  if (::pipe(wakeUp_) != 0) throw std::runtime_error("relay: no pipe");
  thread_ = std::thread([this] { Serve(); });
}

TcpRelay::~TcpRelay() {
  // Set before the byte is written, so the woken loop finds it. The descriptors are closed only
  // after the join, as Serve uses them until then.
  stopping_ = true;
  const char byte = 0;
  (void)!::write(wakeUp_[1], &byte, 1);
  thread_.join();
  ::close(listener_);
  ::close(wakeUp_[0]);
  ::close(wakeUp_[1]);
}

// Returns only once Serve has closed all pairs and cleared cut_. It must not be called from the
// slow-answer action, which runs on Serve's own thread and would wait for itself.
void TcpRelay::Cut() {
  cut_ = true;
  const char byte = 0;
  (void)!::write(wakeUp_[1], &byte, 1);
  while (cut_) std::this_thread::yield();
}

// Holds one action at a time; a new call replaces one that has not run yet.
void TcpRelay::OnSlowAnswer(std::chrono::milliseconds wait, std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  slowAnswer_ = wait;
  action_ = std::move(action);
}

void TcpRelay::Serve() {
  std::vector<Pair> pairs;
  // Since when a client's bytes wait for the server's answer, if they do.
  std::optional<std::chrono::steady_clock::time_point> waitingSince;
  auto close = [](const Pair& pair) {
    ::close(pair.Client);
    ::close(pair.Server);
  };
  while (!stopping_) {
    if (cut_) {
      for (const Pair& pair : pairs) close(pair);
      pairs.clear();
      cut_ = false;
    }
    // A muted relay reads nothing: what is sent waits in the sockets' buffers, unanswered.
    const bool muted = muted_;
    // Entries 0 and 1 are fixed; pair i follows at 2 + 2i for the client and 3 + 2i for the
    // server.
    std::vector<pollfd> watched{{wakeUp_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& pair : pairs) {
      const short events = muted ? 0 : POLLIN;
      watched.push_back({pair.Client, events, 0});
      watched.push_back({pair.Server, events, 0});
    }
    // The timeout lets the slow-answer check run and flag changes be noticed even when no socket
    // stirs.
    const int ready = ::poll(watched.data(), watched.size(), 50);
    if (waitingSince) {
      std::function<void()> action;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the action out makes it run once, and calling it after the lock is released lets
        // it set a new one through OnSlowAnswer.
        if (action_ && std::chrono::steady_clock::now() - *waitingSince > slowAnswer_)
          action = std::exchange(action_, nullptr);
      }
      if (action) action();
    }
    if (ready <= 0) continue;
    if (watched[0].revents) {
      char bytes[16];
      (void)!::read(wakeUp_[0], bytes, sizeof bytes);
    }
    std::vector<Pair> open;
    // pairs has not changed since watched was built, so the indexes still match; new clients are
    // added only after this loop.
    for (std::size_t i = 0; i < pairs.size() && !muted; ++i) {
      const Pair& pair = pairs[i];
      bool ended = false;
      for (const bool fromClient : {true, false}) {
        const pollfd& from = watched[2 + 2 * i + (fromClient ? 0 : 1)];
        if (ended || !(from.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char bytes[65536];
        const ssize_t got = ::read(from.fd, bytes, sizeof bytes);
        // End of stream or an error on either side ends the whole pair.
        if (got <= 0) {
          ended = true;
          continue;
        }
        // One clock serves all pairs: client bytes restart it, and bytes from the server stop it.
        if (fromClient)
          waitingSince = std::chrono::steady_clock::now();
        else
          waitingSince.reset();
        const int to = fromClient ? pair.Server : pair.Client;
        // write may take only part of the bytes, so the rest is sent again from where it stopped.
        for (ssize_t sent = 0; sent < got;) {
          const ssize_t written = ::write(to, bytes + sent, static_cast<std::size_t>(got - sent));
          if (written <= 0) {
            ended = true;
            break;
          }
          sent += written;
        }
      }
      if (ended)
        close(pair);
      else
        open.push_back(pair);
    }
    // When muted the loop was skipped and open is empty, so assigning it would lose the live
    // pairs.
    if (!muted) pairs = std::move(open);
    // New clients are accepted even while muted; their bytes just stay unread.
    if (watched[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in at = SocketAddress("127.0.0.1", serverPort_);
      if (client >= 0 && server >= 0 &&
          ::connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
        pairs.push_back({client, server});
      } else {
        // Without a server connection the client is closed at once, so it sees its connection end
        // instead of waiting.
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
      }
    }
  }
  for (const Pair& pair : pairs) close(pair);
}

}  // namespace testing_support
