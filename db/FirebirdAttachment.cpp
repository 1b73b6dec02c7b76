#include "db/FirebirdAttachment.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "db/FirebirdStatement.h"

namespace db::firebird {
namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(int seconds) { return std::to_string(seconds) + " s"; }

}  // namespace

// The program's threads inside the client library, the attachments open and the attaches under
// way: what the end of the library's use (EndClientLibrary) waits for, aborts and cuts. Lives
// until the process ends, as the threads that may still use it.
class Client {
 public:
  static Client& Instance() {
    static Client* client = new Client;
    return *client;
  }

  // A call into the library may start: counted until Leave. False once the use is ending,
  // except for the detach of an aborted attachment (`release`), which sends nothing and lets go
  // of what the library holds of it; the library's shutdown trips over an aborted attachment
  // left in it. None once the library is shut down.
  bool Enter(bool release = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (decided_ || (closing_ && !release)) return false;
    ++inside_;
    return true;
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--inside_ == 0) left_.notify_all();
  }

  void Opened(Attachment& attachment) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(&attachment);
  }
  // Before the attachment's memory goes: an end aborting it holds the same lock.
  void Closed(Attachment& attachment) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(&attachment);
    if (open_.empty()) left_.notify_all();
  }

  // An attach under way to the server at `address` (as the TCP connect before it reached it).
  void Attaching(const sockaddr_storage& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    attaching_.insert(Key(address));
  }
  void Attached(const sockaddr_storage& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto at = attaching_.find(Key(address)); at != attaching_.end()) attaching_.erase(at);
  }

  bool End(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing_) {
      left_.wait(lock, [this] { return decided_; });
      return shutDown_;
    }
    closing_ = true;
    // No call enters any more; the calls inside end at once: their connections are closed from
    // this side (the abort of an attachment, the socket of an attach that has no handle yet).
    // Then every attachment is let go by its owner, whose calls now fail at once.
    for (Attachment* attachment : open_) attachment->Abort();
    CutAttaches();
    shutDown_ = left_.wait_for(lock, bound, [this] { return inside_ == 0 && open_.empty(); });
    decided_ = true;
    left_.notify_all();
    return shutDown_;
  }

 private:
  // The family, the address and the port.
  static std::string Key(const sockaddr_storage& address) {
    std::string key(1, static_cast<char>(address.ss_family));
    auto add = [&](const void* bytes, std::size_t size) {
      key.append(static_cast<const char*>(bytes), size);
    };
    if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      add(&v6.sin6_addr, sizeof v6.sin6_addr);
      add(&v6.sin6_port, sizeof v6.sin6_port);
    } else if (address.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      add(&v4.sin_addr, sizeof v4.sin_addr);
      add(&v4.sin_port, sizeof v4.sin_port);
    }
    return key;
  }

  // Shuts down every socket of this process connected to the server of an attach under way:
  // the library's wait for the server's answer ends at once.
  void CutAttaches() {
    if (attaching_.empty()) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      const int fd = std::atoi(entry.path().filename().c_str());
      struct stat status {};
      if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
      if (attaching_.count(Key(peer))) ::shutdown(fd, SHUT_RDWR);
    }
  }

  std::mutex mutex_;
  std::condition_variable left_;
  int inside_ = 0;
  bool closing_ = false;
  bool decided_ = false;
  bool shutDown_ = false;
  std::set<Attachment*> open_;
  std::multiset<std::string> attaching_;
};

// A call into the library, counted while it lasts; Entered is false (make no call) once the
// library's use has ended.
class ClientCall {
 public:
  explicit ClientCall(bool release = false) : entered_(Client::Instance().Enter(release)) {}
  ~ClientCall() {
    if (entered_) Client::Instance().Leave();
  }
  ClientCall(const ClientCall&) = delete;
  ClientCall& operator=(const ClientCall&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool entered_;
};

namespace {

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
    const ClientCall call;  // until the thread is out of the library
    isc_db_handle handle = 0;
    ISC_STATUS_ARRAY status{};
    std::string error;
    try {
      if (!call.Entered()) throw EDatabaseError(database + ": the program is ending");
      if (const ServerAddress server = ServerOf(database); server.Remote) {
        // The attach's own connection goes to the address reached first; the end of the
        // library's use cuts it while the attach waits on it.
        const sockaddr_storage address = ReachServerAt(server, connectSeconds);
        Client::Instance().Attaching(address);
        isc_attach_database(status, 0, database.c_str(), &handle,
                            static_cast<short>(parameters.size()), parameters.data());
        Client::Instance().Attached(address);
      } else {
        isc_attach_database(status, 0, database.c_str(), &handle,
                            static_cast<short>(parameters.size()), parameters.data());
      }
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
  Client::Instance().Opened(*this);
}

Attachment::~Attachment() {
  Detach();
  Client::Instance().Closed(*this);
}

void Attachment::Detach() noexcept {
  if (Abandoned()) {
    // The abort closed the connection from our side, so the detach fails at once without sending
    // anything; it frees what the client library still holds of the attachment (statements with
    // requests deferred, the open transaction), which its shutdown would otherwise trip over.
    const ClientCall call(true);
    ISC_STATUS_ARRAY status;
    if (call.Entered()) isc_detach_database(status, &handle_);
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
  const ClientCall call;
  if (call.Entered())
    Abort();
  else
    abandoned_ = true;  // the end of the library's use aborted it
}

void Attachment::Abort() noexcept {
  if (abandoned_.exchange(true)) return;
  ISC_STATUS_ARRAY status;
  fb_cancel_operation(status, &cancelHandle_, fb_cancel_abort);
}

bool EndClientLibrary(std::chrono::milliseconds bound) { return Client::Instance().End(bound); }

CallDeadline::CallDeadline(const std::vector<Attachment*>& attachments)
    : attachments_(attachments),
      seconds_(attachments.empty() ? 0 : attachments.front()->Timeouts().CallSeconds) {
  entered_ = Client::Instance().Enter();
  if (!entered_)
    throw EDatabaseError("the program is ending: no more calls to the database server");
  id_ = Watchdog::Instance().Arm(attachments_, Clock::now() + std::chrono::seconds(seconds_));
}

CallDeadline::~CallDeadline() {
  if (!entered_) return;
  Watchdog::Instance().Disarm(id_);
  Client::Instance().Leave();
}

bool CallDeadline::Passed() const { return Watchdog::Instance().Passed(id_); }

std::string CallDeadline::Reason() const {
  std::string databases;
  for (const Attachment* attachment : attachments_)
    databases += (databases.empty() ? "" : ", ") + attachment->Database();
  return "no answer from " + databases + " within " + Seconds(seconds_) +
         "; the attachment was abandoned";
}

}  // namespace db::firebird
