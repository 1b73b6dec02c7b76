#pragma once
// Reaching a database server over TCP, bounded by the connect time-out: the server part of a
// location, one connect made and waited for (before an attach), and the connects to many
// servers at once made ahead of the attaches that follow them (a search over many terminals).
// Every one of them is the same connect that does not block, given up at its deadline.
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace db::firebird {

// The server part of a location: "host:path", "host/port:path", "[v6 address]/port:path";
// a location without a host (a local path, "C:\path") is not reached over TCP.
struct ServerAddress {
  bool Remote = false;
  std::string Host;
  std::string Port = "3050";
};
ServerAddress ServerOf(const std::string& database);

// Opens a TCP connection to the server within `seconds` and closes it again; otherwise
// EDatabaseError naming the host, the port and the system's reason (or the time waited).
void ReachServer(const ServerAddress& server, int seconds);
// The same, returning the address reached.
sockaddr_storage ReachServerAt(const ServerAddress& server, int seconds);

// The TCP connect to the server of every location, made from one thread of its own (at most
// kAtOnce at a time, each within `seconds`) and closed again at once: a server that never
// answers has waited out its time-out by the time its attach comes, instead of making the
// attach wait that long. A location not reached over TCP counts as reached. Once the
// descriptor `cancelFd` becomes readable, every connect under way ends as Cancelled.
class ServerProbes {
 public:
  enum class Outcome { Reached, Refused, TimedOut, Cancelled };
  // Connects under way at once, at most.
  static constexpr std::size_t kAtOnce = 128;

  ServerProbes(const std::vector<std::string>& databases, int seconds, int cancelFd);
  // Waits for the connects' thread: until every connect has ended or the cancel.
  ~ServerProbes();
  ServerProbes(const ServerProbes&) = delete;
  ServerProbes& operator=(const ServerProbes&) = delete;

  // The outcome of the connect of `index`, once it is known, with the system's reason when it
  // failed; `onSlow` is called once when it is not known within `patience`.
  Outcome Await(std::size_t index, std::chrono::milliseconds patience,
                const std::function<void()>& onSlow, std::string& reason);

 private:
  using Clock = std::chrono::steady_clock;
  struct Probe {
    ServerAddress Server;
    int Fd = -1;
    Clock::time_point Deadline;
    bool Done = false;
    Outcome Ended = Outcome::Reached;
    std::string Reason;
  };

  void Start(Probe& probe);
  void End(Probe& probe, Outcome outcome, std::string reason = {});
  void EndAll(Outcome outcome, const std::string& reason);
  void Run();

  int seconds_;
  int cancelFd_;
  std::vector<Probe> probes_;  // the vector itself is fixed; Done and what follows under mutex_
  std::mutex mutex_;
  std::condition_variable ended_;
  std::thread thread_;
};

}  // namespace db::firebird
