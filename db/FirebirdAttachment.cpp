#include "db/FirebirdAttachment.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "db/FirebirdStatement.h"

namespace db::firebird {
namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(int seconds) { return std::to_string(seconds) + " s"; }

std::string ServerName(const ServerAddress& server) { return server.Host + "/" + server.Port; }

// Abandons the attachments of every armed deadline that passed. One thread for the process,
// asleep until the earliest deadline; arming a later one does not wake it.
class Watchdog {
 public:
  static Watchdog& Instance() {
    static Watchdog* watchdog = new Watchdog;  // lives until the process ends, as its thread
    return *watchdog;
  }

  std::uint64_t Arm(const std::vector<Attachment*>& attachments, Clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t id = ++lastId_;
    armed_.emplace(id, Entry{attachments, deadline, false});
    if (deadline < wakeAt_) wake_.notify_one();
    return id;
  }

  // Returns whether the deadline had passed.
  bool Disarm(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = armed_.find(id);
    const bool passed = entry->second.Passed;
    armed_.erase(entry);
    return passed;
  }

  bool Passed(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return armed_.at(id).Passed;
  }

 private:
  struct Entry {
    std::vector<Attachment*> Attachments;
    Clock::time_point Deadline;
    bool Passed;
  };

  Watchdog() {
    std::thread([this] { Watch(); }).detach();
  }

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const Clock::time_point now = Clock::now();
      wakeAt_ = Clock::time_point::max();
      for (auto& [id, entry] : armed_) {
        if (entry.Passed) continue;
        if (entry.Deadline <= now) {
          // Under the lock: the attachments live at least until their deadline is disarmed.
          entry.Passed = true;
          for (Attachment* attachment : entry.Attachments) attachment->Abandon();
        } else {
          wakeAt_ = std::min(wakeAt_, entry.Deadline);
        }
      }
      if (wakeAt_ == Clock::time_point::max())
        wake_.wait(lock);
      else
        wake_.wait_until(lock, wakeAt_);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Entry> armed_;
  std::uint64_t lastId_ = 0;
  Clock::time_point wakeAt_ = Clock::time_point::max();
};

// A socket connected without blocking beyond `deadline`: 0 when connected, else the errno
// (ETIMEDOUT when the deadline came first).
int ConnectBefore(const addrinfo& address, Clock::time_point deadline) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) return errno;
  int error = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    while (error == EINPROGRESS || error == EINTR) {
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
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
  }
  ::close(fd);
  return error;
}

// The attachment's parameter block: user, password, character set NONE (texts travel as the
// stored bytes) and the wait for the server's first answer.
std::string AttachParameters(const std::string& user, const std::string& password,
                             int connectSeconds) {
  std::string block(1, static_cast<char>(isc_dpb_version1));
  auto add = [&](char item, const std::string& value, const char* name) {
    if (value.size() > 255) throw EDatabaseError(std::string(name) + " is longer than 255 bytes");
    block += item;
    block += static_cast<char>(value.size());
    block += value;
  };
  if (!user.empty()) add(isc_dpb_user_name, user, "User_Name");
  if (!password.empty()) add(isc_dpb_password, password, "Password");
  add(isc_dpb_lc_ctype, "NONE", "");
  std::string seconds(4, '\0');
  for (int byte = 0; byte < 4; ++byte)  // little-endian, as the client library reads numbers
    seconds[byte] = static_cast<char>((connectSeconds >> (8 * byte)) & 0xFF);
  add(isc_dpb_connect_timeout, seconds, "");
  return block;
}

// What the thread of an attach hands back, and whether anybody still waits for it.
struct AttachOutcome {
  std::mutex Mutex;
  std::condition_variable Ended;
  bool Done = false;
  bool Abandoned = false;
  isc_db_handle Handle = 0;
  ISC_STATUS_ARRAY Status{};
  std::string Error;  // a failure before the attach (the TCP connect)
};

}  // namespace

ServerAddress ServerOf(const std::string& database) {
  ServerAddress server;
  std::string host;
  if (!database.empty() && database[0] == '[') {
    const std::size_t close = database.find(']');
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
  if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
    server.Port = host.substr(slash + 1);
    host.resize(slash);
  }
  server.Host = host;
  server.Remote = true;
  return server;
}

void ReachServer(const ServerAddress& server, int seconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int failed = ::getaddrinfo(server.Host.c_str(), server.Port.c_str(), &hints, &found))
    throw EDatabaseError(ServerName(server) + ": " + ::gai_strerror(failed));
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, &::freeaddrinfo);
  int error = 0;
  for (const addrinfo* address = found; address; address = address->ai_next) {
    error = ConnectBefore(*address, deadline);
    if (error == 0) return;
  }
  if (error == ETIMEDOUT)
    throw EDatabaseError(ServerName(server) + ": no answer to the connection within " +
                         Seconds(seconds));
  throw EDatabaseError(ServerName(server) + ": cannot connect: " + std::strerror(error));
}

std::string TransactionParameters(bool write, int lockTimeoutSeconds) {
  std::string parameters{isc_tpb_version3, static_cast<char>(write ? isc_tpb_write : isc_tpb_read),
                         isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
  if (lockTimeoutSeconds > 0)
    parameters += {isc_tpb_lock_timeout, 1, static_cast<char>(lockTimeoutSeconds)};
  return parameters;
}

Attachment::Attachment(const std::string& database, const std::string& user,
                       const std::string& password, NetTimeouts timeouts, Masker mask)
    : database_(database), timeouts_(timeouts), mask_(std::move(mask)) {
  const std::string parameters = AttachParameters(user, password, timeouts_.ConnectSeconds);
  auto outcome = std::make_shared<AttachOutcome>();
  // A thread made here shares this thread's network namespace and reaches what it reaches.
  std::thread([outcome, database, parameters, connectSeconds = timeouts_.ConnectSeconds] {
    isc_db_handle handle = 0;
    ISC_STATUS_ARRAY status{};
    std::string error;
    try {
      if (const ServerAddress server = ServerOf(database); server.Remote)
        ReachServer(server, connectSeconds);
      isc_attach_database(status, 0, database.c_str(), &handle,
                          static_cast<short>(parameters.size()), parameters.data());
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    std::lock_guard<std::mutex> lock(outcome->Mutex);
    if (outcome->Abandoned) {
      // Nobody waits for it any more: close it from this thread, without waiting for the server.
      if (handle) {
        fb_cancel_operation(status, &handle, fb_cancel_abort);
        isc_detach_database(status, &handle);
      }
      return;
    }
    outcome->Handle = handle;
    std::copy(std::begin(status), std::end(status), std::begin(outcome->Status));
    outcome->Error = std::move(error);
    outcome->Done = true;
    outcome->Ended.notify_one();
  }).detach();

  const int seconds = timeouts_.ConnectSeconds + timeouts_.CallSeconds;
  std::unique_lock<std::mutex> lock(outcome->Mutex);
  if (!outcome->Ended.wait_for(lock, std::chrono::seconds(seconds),
                               [&] { return outcome->Done; })) {
    outcome->Abandoned = true;
    throw EDatabaseError(mask_(database_ + ": no answer to the login within " + Seconds(seconds)));
  }
  if (!outcome->Error.empty()) throw EDatabaseError(mask_(outcome->Error));
  if (!outcome->Handle) ThrowStatus(outcome->Status, mask_);
  handle_ = cancelHandle_ = outcome->Handle;
}

Attachment::~Attachment() {
  if (Abandoned()) {
    // The abort closed the connection from our side, so the detach fails at once without sending
    // anything; it frees what the client library still holds of the attachment (statements with
    // requests deferred, the open transaction), which it would otherwise trip over at exit.
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    return;
  }
  try {
    UnderDeadline({this}, [&] {
      ISC_STATUS_ARRAY status;
      if (isc_detach_database(status, &handle_)) ThrowStatus(status, nullptr);
      return 0;
    });
  } catch (const EDatabaseError&) {
    // A server gone already has dropped the attachment; one that went silent is left to drop it.
  }
}

void Attachment::Abandon() noexcept {
  if (abandoned_.exchange(true)) return;
  ISC_STATUS_ARRAY status;
  fb_cancel_operation(status, &cancelHandle_, fb_cancel_abort);
}

CallDeadline::CallDeadline(const std::vector<Attachment*>& attachments)
    : attachments_(attachments),
      seconds_(attachments.empty() ? 0 : attachments.front()->Timeouts().CallSeconds) {
  id_ = Watchdog::Instance().Arm(attachments_, Clock::now() + std::chrono::seconds(seconds_));
}

CallDeadline::~CallDeadline() { Watchdog::Instance().Disarm(id_); }

bool CallDeadline::Passed() const { return Watchdog::Instance().Passed(id_); }

std::string CallDeadline::Reason() const {
  std::string databases;
  for (const Attachment* attachment : attachments_)
    databases += (databases.empty() ? "" : ", ") + attachment->Database();
  return "no answer from " + databases + " within " + Seconds(seconds_) +
         "; the attachment was abandoned";
}

}  // namespace db::firebird
