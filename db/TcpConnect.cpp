/*
 * Splits a database location into host and port, and tries TCP connects that do not block, watched
 * with poll against a steady-clock deadline and closed again once their outcome is known.
 * ReachServerAt does this on the caller's thread, one address after another. ServerProbes does it
 * for a list of locations on one thread: the constructor fills the probes and starts Run, which
 * starts, polls and ends them, while Await sleeps until End has recorded a result. The mutex
 * guards that result; the sockets are handled by the thread alone.
 */
#include "db/TcpConnect.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "db/Sql.h"

namespace db::firebird {
namespace {

using Clock = std::chrono::steady_clock;

std::string ServerName(const ServerAddress& server) { return server.Host + "/" + server.Port; }

std::string SystemReason(const ServerAddress& server, int error) {
  return ServerName(server) + ": " + std::strerror(error);
}

// The addresses of a server; none, with the resolver's error in `failed`, when it has none.
std::unique_ptr<addrinfo, void (*)(addrinfo*)> AddressesOf(const ServerAddress& server,
                                                           int& failed) {
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are wanted; the socket type keeps the resolver from listing an
  // address once for each kind of socket.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  failed = ::getaddrinfo(server.Host.c_str(), server.Port.c_str(), &hints, &found);
  // After a failure `found` holds nothing to free, so null is returned, for which unique_ptr does
  // not call freeaddrinfo.
  return {failed ? nullptr : found, &::freeaddrinfo};
}

// The start of a connect that does not block: the socket in `fd` (-1 when none could be made,
// else the caller's to close), and 0 when connected at once, EINPROGRESS while it is under way,
// else the system's error.
int StartConnect(const addrinfo& address, int& fd) {
  fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                address.ai_protocol);
  if (fd < 0) return errno;
  return ::connect(fd, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
}

// The outcome of a connect under way once its socket is writable: 0 or the system's error.
int ConnectError(int fd) {
  // A socket also turns writable when its connect failed; only SO_ERROR tells the two apart.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  return error;
}

// A socket connected without blocking beyond `deadline`: 0 when connected, else the errno
// (ETIMEDOUT when the deadline came first).
int ConnectBefore(const addrinfo& address, Clock::time_point deadline) {
  int fd = -1;
  int error = StartConnect(address, fd);
  if (fd < 0) return error;
  // EINTR counts as under way: a connect interrupted by a signal goes on in the background, and an
  // interrupted poll is simply repeated. Another error, or 0 from ConnectError, ends the loop.
  while (error == EINPROGRESS || error == EINTR) {
    // The rest is computed anew each round, so signals cannot stretch the wait. It is cut to whole
    // milliseconds: with 0.4 ms left the count is 0 and the connect has timed out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      error = ETIMEDOUT;
      break;
    }
    pollfd wait{fd, POLLOUT, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      error = errno;
      continue;
    }
    if (ready == 0) continue;
    error = ConnectError(fd);
  }
  ::close(fd);
  return error;
}

}  // namespace

ServerAddress ServerOf(const std::string& database) {
  ServerAddress server;
  std::string host;
  if (!database.empty() && database[0] == '[') {
    const std::size_t close = database.find(']');
    // The search starts at the bracket, so the colons inside the address are passed over.
    // "[::1]/3051:/data/a.fdb" gives the host "::1" and the port "3051"; without "/3051" the
    // default port stays.
    const std::size_t colon = close == std::string::npos ? close : database.find(':', close);
    if (colon == std::string::npos) return server;
    server.Host = database.substr(1, close - 1);
    host = database.substr(close + 1, colon - close - 1);  // "/port" or empty
    if (!host.empty() && host[0] == '/') server.Port = host.substr(1);
    server.Remote = true;
    return server;
  }
  const std::size_t colon = database.find(':');
  // No host: a local path, also a drive letter ("C:\path") or a URL-like location.
  if (colon == std::string::npos || colon <= 1 || database.compare(colon, 3, "://") == 0)
    return server;
  host = database.substr(0, colon);
  // "db1/3051:/data/a.fdb" has its first colon at 8, so `host` is "db1/3051" and is split at the
  // slash into "db1" and "3051".
  if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
    server.Port = host.substr(slash + 1);
    host.resize(slash);
  }
  server.Host = host;
  server.Remote = true;
  return server;
}

void ReachServer(const ServerAddress& server, int seconds) { ReachServerAt(server, seconds); }

sockaddr_storage ReachServerAt(const ServerAddress& server, int seconds) {
  // One deadline serves all addresses of the server: what a silent first address uses up is
  // missing for the next.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  int failed = 0;
  const auto addresses = AddressesOf(server, failed);
  if (failed) throw EDatabaseError(ServerName(server) + ": " + ::gai_strerror(failed));
  int error = 0;
  for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
    // Each failure replaces the one before, so the error reported below is that of the last
    // address tried.
    error = ConnectBefore(*address, deadline);
    if (error == 0) {
      sockaddr_storage reached{};
      std::memcpy(&reached, address->ai_addr,
                  std::min<std::size_t>(address->ai_addrlen, sizeof reached));
      return reached;
    }
  }
  if (error == ETIMEDOUT)
    throw EDatabaseError(ServerName(server) + ": no answer to the connection within " +
                         std::to_string(seconds) + " s");
  throw EDatabaseError(ServerName(server) + ": cannot connect: " + std::strerror(error));
}

// ---- Many servers at once --------------------------------------------------------------------

ServerProbes::ServerProbes(const std::vector<std::string>& databases, int seconds, int cancelFd)
    : seconds_(seconds), cancelFd_(cancelFd), probes_(databases.size()) {
  for (std::size_t i = 0; i < databases.size(); ++i) {
    probes_[i].Server = ServerOf(databases[i]);
    // Ended keeps its initial value Reached, which Await then returns at once. No lock is needed,
    // as the thread does not run yet.
    if (!probes_[i].Server.Remote) probes_[i].Done = true;  // nothing to reach over TCP
  }
  // Started last, because Run uses the probes from its first step.
  thread_ = std::thread([this] { Run(); });
}

// Joining does not cancel: unless `cancelFd` becomes readable, this waits for the connects still
// to come as well.
ServerProbes::~ServerProbes() { thread_.join(); }

ServerProbes::Outcome ServerProbes::Await(std::size_t index, std::chrono::milliseconds patience,
                                          const std::function<void()>& onSlow,
                                          std::string& reason) {
  std::unique_lock<std::mutex> lock(mutex_);
  Probe& probe = probes_.at(index);
  if (!ended_.wait_for(lock, patience, [&] { return probe.Done; })) {
    // The lock is released for the callback, so that End can record results while `onSlow` runs.
    // The second wait checks Done first and so misses no result that arrived meanwhile.
    lock.unlock();
    onSlow();
    lock.lock();
    ended_.wait(lock, [&] { return probe.Done; });
  }
  reason = probe.Reason;
  return probe.Ended;
}

// The socket is closed before the lock is taken, as only the connects' thread uses Fd after
// construction. All waiters are woken because they share one condition variable though each waits
// for its own probe.
void ServerProbes::End(Probe& probe, Outcome outcome, std::string reason) {
  if (probe.Fd >= 0) ::close(probe.Fd);
  probe.Fd = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  probe.Done = true;
  probe.Ended = outcome;
  probe.Reason = std::move(reason);
  ended_.notify_all();
}

// Starts the connect of the first address; it may end at once.
void ServerProbes::Start(Probe& probe) {
  int failed = 0;
  const auto addresses = AddressesOf(probe.Server, failed);
  if (failed)
    return End(probe, Outcome::Refused, ServerName(probe.Server) + ": " + ::gai_strerror(failed));
  // The time starts after the name lookup, so it bounds the connect alone.
  probe.Deadline = Clock::now() + std::chrono::seconds(seconds_);
  const int error = StartConnect(*addresses, probe.Fd);
  if (error == 0) return End(probe, Outcome::Reached);
  // With EINPROGRESS the probe keeps its Fd, and an open Fd is what marks it as under way for Run.
  if (error != EINPROGRESS) return End(probe, Outcome::Refused, SystemReason(probe.Server, error));
}

void ServerProbes::Run() {
  std::size_t next = 0;
  for (;;) {
    std::vector<Probe*> running;
    for (Probe& probe : probes_)
      if (probe.Fd >= 0) running.push_back(&probe);
    // Refills the places of ended connects: of 300 remote servers at most 128 are under way, and a
    // later one starts when a place is free.
    while (running.size() < kAtOnce && next < probes_.size()) {
      Probe& probe = probes_[next++];
      if (probe.Done) continue;
      Start(probe);
      if (probe.Fd >= 0) running.push_back(&probe);
    }
    if (running.empty() && next >= probes_.size()) return;
    // The cancel descriptor takes slot 0, so running[i] has its result in waits[i + 1]. A negative
    // `cancelFd` is ignored by poll and means no cancel.
    std::vector<pollfd> waits{{cancelFd_, POLLIN, 0}};
    Clock::time_point wake = Clock::time_point::max();
    for (Probe* probe : running) {
      waits.push_back({probe->Fd, POLLOUT, 0});
      wake = std::min(wake, probe->Deadline);
    }
    // `running` is not empty here, so `wake` is a real deadline. A deadline already past must
    // become 0, since a negative time-out would make poll wait without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
    if (::poll(waits.data(), waits.size(), static_cast<int>(std::max<long long>(0, left.count()))) <
            0 &&
        errno != EINTR)
      return EndAll(Outcome::Refused, std::strerror(errno));
    // Looked at before the results, so a connect that finished in the same round as the cancel
    // also ends as Cancelled.
    if (waits[0].revents) return EndAll(Outcome::Cancelled, {});
    for (std::size_t i = 0; i < running.size(); ++i) {
      Probe& probe = *running[i];
      if (waits[i + 1].revents) {
        const int error = ConnectError(probe.Fd);
        if (error == 0)
          End(probe, Outcome::Reached);
        else
          End(probe, Outcome::Refused, SystemReason(probe.Server, error));
      } else if (Clock::now() >= probe.Deadline) {
        End(probe, Outcome::TimedOut,
            "no answer from " + ServerName(probe.Server) + " to the connect within " +
                std::to_string(seconds_) + " s");
      }
    }
  }
}

// Covers the probes not yet started too; without a result their Await would never return.
void ServerProbes::EndAll(Outcome outcome, const std::string& reason) {
  for (Probe& probe : probes_)
    if (!probe.Done) End(probe, outcome, reason);
}

}  // namespace db::firebird
