/*
 * Passes TCP bytes between clients and a server, holding each chunk for a set delay in either
 * direction and counting the turns of request and answer. One thread does all the passing: a turn
 * of its loop polls the sockets, accepts a client, queues what was read with the time it is due,
 * writes the chunks whose time has come and drops finished links. The constructor has the
 * listening socket and the wake-up pipe ready before the thread starts, and the destructor joins
 * the thread before it closes them.
 */
#include "bench/DelayingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/CuttingRelay.h"
#include "tests/support/FarHost.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Without this, Nagle's algorithm could hold back small writes and add to the delay being
// simulated.
void NoDelay(int socket) {
  int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Bytes on their way to one side; an empty chunk stands for the end of the stream.
struct Chunk {
  Clock::time_point due;
  std::string bytes;
};

struct Direction {
  int from = -1;
  int to = -1;
  bool ended = false;  // the sending side closed; nothing more is read from it
  // In the order read; the delay is the same for all chunks, so the front one is due first.
  std::deque<Chunk> pending;
};

// One client connection and its connection to the server.
struct Link {
  Direction up;              // client to server
  Direction down;            // server to client
  bool requestOpen = false;  // the client sent bytes the server has not answered yet
  // Waiting for the queues too keeps the sockets open until held bytes and the end of the stream
  // are passed on.
  bool Done() const { return up.ended && down.ended && up.pending.empty() && down.pending.empty(); }
};

// Writes every byte (loopback: the other side reads promptly).
void WriteAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the process.
    ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the other side is gone; its own read ends the link
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Port 0 lets the system choose a free port, and the empty namespace means the caller's own
// network.
DelayingRelay::DelayingRelay(int serverPort, std::chrono::milliseconds delayEachWay)
    : DelayingRelay(serverPort, delayEachWay, "127.0.0.1", 0, {}) {}

DelayingRelay::DelayingRelay(int serverPort, std::chrono::milliseconds delayEachWay,
                             const std::string& host, int port, const std::string& ns)
    : serverPort_(serverPort), delay_(delayEachWay) {
  {
    std::optional<testing_support::NetworkNamespaceVisit> inside;
    if (!ns.empty()) inside.emplace(ns);  // the listening socket stays in the namespace
    // A socket belongs to the namespace it was created in. The visit ends with this block, so the
    // thread started below connects to the server from the caller's network.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  }
  sockaddr_in address = testing_support::LoopbackAddress(port);
  int reuse = 1;
  socklen_t length = sizeof address;
  // The checks run left to right and stop at the first failure; getsockname comes after bind to
  // learn the port chosen when 0 was asked for.
  if (listener_ < 0 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 16) ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) || ::pipe(wakeUp_))
    throw std::runtime_error("the relay cannot listen on " + host);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

DelayingRelay::~DelayingRelay() {
  // Set before the byte is written, so that the loop sees it on waking instead of sleeping on for
  // up to a second.
  stopping_ = true;
  char wake = 0;
  (void)::write(wakeUp_[1], &wake, 1);
  thread_.join();
  ::close(listener_);
  ::close(wakeUp_[0]);
  ::close(wakeUp_[1]);
}

void DelayingRelay::Serve() {
  // A list keeps its elements in place when a link is added, which the pointers in readers rely
  // on.
  std::list<Link> links;
  std::vector<char> buffer(1 << 16);
  while (!stopping_) {
    // Sleep until a socket has bytes or the next chunk is due.
    std::vector<pollfd> watched{{wakeUp_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    // readers[i] belongs to watched[i + 2], after the pipe and the listener.
    std::vector<Direction*> readers;
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    for (Link& link : links) {
      for (Direction* direction : {&link.up, &link.down}) {
        if (!direction->ended) {
          watched.push_back({direction->from, POLLIN, 0});
          readers.push_back(direction);
        }
        if (!direction->pending.empty() && direction->pending.front().due < next)
          next = direction->pending.front().due;
      }
    }
    // An overdue chunk gives a wait of zero, as ppoll rejects a negative timeout. A wait of 50 ms
    // splits into 0 s and 50,000,000 ns.
    const auto wait = std::max(Clock::duration::zero(), next - Clock::now());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
    ::ppoll(watched.data(), watched.size(), &timeout, nullptr);
    const Clock::time_point now = Clock::now();

    if (watched[1].revents & POLLIN) {
      int client = ::accept(listener_, nullptr, nullptr);
      int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = testing_support::LoopbackAddress(serverPort_);
      if (client >= 0 && server >= 0 &&
          ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        NoDelay(client);
        NoDelay(server);
        Link& link = links.emplace_back();
        // Both directions share the two sockets, so closing those of up closes the whole link.
        link.up.from = link.down.to = client;
        link.up.to = link.down.from = server;
      } else {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
      }
    }
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (!(watched[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Direction& direction = *readers[i];
      ssize_t n = ::recv(direction.from, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        direction.ended = true;
        // The end of the stream, or a read error, waits its turn behind the bytes read before it.
        direction.pending.push_back({now + delay_, {}});
        continue;
      }
      // Only the first answer after a request counts: two chunks from the client followed by three
      // from the server make one round trip.
      for (Link& link : links) {
        if (&link.up == &direction) link.requestOpen = true;
        if (&link.down == &direction && link.requestOpen) {
          link.requestOpen = false;
          ++roundTrips_;
        }
      }
      direction.pending.push_back({now + delay_, std::string(buffer.data(), n)});
    }
    for (Link& link : links) {
      for (Direction* direction : {&link.up, &link.down}) {
        while (!direction->pending.empty() && direction->pending.front().due <= now) {
          // Closes only the writing half, so the opposite direction can still deliver.
          if (direction->pending.front().bytes.empty())
            ::shutdown(direction->to, SHUT_WR);
          else
            WriteAll(direction->to, direction->pending.front().bytes);
          direction->pending.pop_front();
        }
      }
    }
    for (auto link = links.begin(); link != links.end();) {
      if (!link->Done()) {
        ++link;
        continue;
      }
      ::close(link->up.from);
      ::close(link->up.to);
      link = links.erase(link);
    }
  }
  // Links still open at the stop are closed, and the chunks they hold are dropped.
  for (Link& link : links) {
    ::close(link.up.from);
    ::close(link.up.to);
  }
}

}  // namespace bench
