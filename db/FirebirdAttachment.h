#pragma once
// An attachment to a Firebird database opened with the client library's own call, and the bounds
// on every wait on the network: the TCP connect to the server ends within the connect time-out,
// the login and every call on the attachment within the call time-out. Past a bound the
// attachment is abandoned: its connection is closed from this side (fb_cancel_operation with
// fb_cancel_abort, from a watchdog thread) and no call is made on it again; the server drops it
// by itself.
#include <ibase.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/Sql.h"
#include "db/TcpConnect.h"

namespace db::firebird {

class Client;  // the program's use of the client library (EndClientLibrary)

// The settings of every transaction of the program, in one place, as a transaction parameter
// block: read committed as the terminal profile asks (TransIsolation ReadCommited: each statement
// reads the latest committed version of a row), read-only or writing, and waiting for a row
// another transaction holds (WaitOnLocks), at most `lockTimeoutSeconds` when it is positive.
std::string TransactionParameters(bool write, int lockTimeoutSeconds = 0);

// The end of the program's use of the client library, once, at a known point: no new call
// enters the library, every attachment still open is aborted (its connection closed from this
// side) and so is the connection of every attach still under way; then it waits (within
// `bound`) until no thread of the program is inside the library and every attachment was let go.
// True when that came to pass, false when a thread was still inside at the bound. Either way
// nothing more may be done with the library in this process, and its shutdown (fb_shutdown, also
// the one its destructor runs at exit) must not run: after aborted attachments it was seen to
// crash (under AddressSanitizer even with no thread inside), so the process is ended without it
// (see ClientLibraryEnd). Calls after the end fail with EDatabaseError, aborts and detaches are
// skipped. Safe from any thread; later calls return the first one's outcome.
bool EndClientLibrary(std::chrono::milliseconds bound);

class Attachment {
 public:
  using Masker = std::function<std::string(std::string)>;

  // Reaches the server within the connect time-out, then attaches (user, password, character
  // set NONE, the connect time-out as isc_dpb_connect_timeout). The attach runs on a thread of
  // its own, which is left to itself when it has not ended within connect plus call time-out.
  // Errors are the server's or the system's, passed through `mask`.
  Attachment(const std::string& database, const std::string& user, const std::string& password,
             NetTimeouts timeouts, Masker mask);
  // Detaches within the call time-out; an abandoned attachment is left to the server.
  // The attach fails at once once the client library's use has ended (EndClientLibrary).
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  isc_db_handle* Handle() { return &handle_; }
  const std::string& Database() const { return database_; }
  const NetTimeouts& Timeouts() const { return timeouts_; }
  const Masker& Mask() const { return mask_; }

  // True once a call passed its deadline: the connection is closed and every call fails.
  bool Abandoned() const { return abandoned_.load(); }
  // Closes the attachment's connection from this side, from any thread, without waiting for
  // the server. Calls in progress on it fail at once.
  void Abandon() noexcept;

 private:
  friend class Client;
  void Detach() noexcept;
  // Abandon, without counting as a call: for the end of the library's use.
  void Abort() noexcept;

  std::string database_;
  NetTimeouts timeouts_;
  Masker mask_;
  isc_db_handle handle_ = 0;
  isc_db_handle cancelHandle_ = 0;  // the same handle, read by the watchdog only
  std::atomic<bool> abandoned_{false};
};

// While it lives, the calls on the attachments must end within the call time-out of the first;
// past it a watchdog thread abandons every one of them. It counts as a call inside the client
// library; made after the library's use ended (EndClientLibrary) it raises EDatabaseError.
class CallDeadline {
 public:
  explicit CallDeadline(const std::vector<Attachment*>& attachments);
  ~CallDeadline();
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  bool Passed() const;
  // What the operator and the log are told when it passed.
  std::string Reason() const;

 private:
  std::vector<Attachment*> attachments_;
  bool entered_ = false;  // counted as a call inside the client library
  std::uint64_t id_ = 0;
  int seconds_;
};

// Runs `work`, calls on the attachments, under one deadline. When the deadline passed, the error
// raised says so instead of what the client library reports of the connection it lost.
template <typename Work>
auto UnderDeadline(const std::vector<Attachment*>& attachments, Work&& work) -> decltype(work()) {
  CallDeadline deadline(attachments);
  try {
    return work();
  } catch (const EDatabaseError&) {
    if (deadline.Passed()) throw EDatabaseError(deadline.Reason());
    throw;
  }
}

}  // namespace db::firebird
