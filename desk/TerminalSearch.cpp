#include "desk/TerminalSearch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "db/Catalogue.h"
#include "db/SaleNumber.h"
#include "db/TcpConnect.h"
#include "desk/EchoLog.h"

namespace desk {
namespace {

using Clock = std::chrono::steady_clock;
using ProbeOutcome = db::firebird::ServerProbes::Outcome;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connect unanswered this long is most likely one that will never be: its worker lets
// another terminal be searched meanwhile.
constexpr std::chrono::milliseconds kConnectPatience{1000};

}  // namespace

// ---- The cancel ------------------------------------------------------------------------------

// A flag, a descriptor that becomes readable when it is raised (for the waits on sockets), and
// the sessions open now, abandoned when it is raised.
class TerminalSearch::SharedCancel {
 public:
  SharedCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~SharedCancel() {
    if (fd_ >= 0) close(fd_);
  }

  bool Raised() const { return raised_.load(); }
  int Fd() const { return fd_; }

  void Raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    const std::uint64_t one = 1;
    if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
      // the flag alone still stops the workers at their next step
    }
    // A session that cannot be given up at once ends within its own bounds.
    for (db::ISqlSession* session : open_) session->Abandon();
  }

  // Keeps the session to be abandoned by a cancel while it lives; false (and nothing kept) when
  // the search is already cancelled.
  bool Hold(db::ISqlSession& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (raised_) return false;
    open_.insert(&session);
    return true;
  }
  void Release(db::ISqlSession& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(&session);
  }

 private:
  int fd_;
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::set<db::ISqlSession*> open_;
};

// A session held for a cancel while it is in use; closed (detached) at the end.
class TerminalSearch::HeldSession {
 public:
  HeldSession(std::unique_ptr<db::ISqlSession> session, SharedCancel& cancel)
      : session_(std::move(session)), cancel_(cancel), held_(cancel_.Hold(*session_)) {}
  ~HeldSession() {
    if (held_) cancel_.Release(*session_);
  }
  HeldSession(const HeldSession&) = delete;
  HeldSession& operator=(const HeldSession&) = delete;

  bool Held() const { return held_; }
  db::ISqlSession& operator*() { return *session_; }
  db::ISqlSession* operator->() { return session_.get(); }

 private:
  std::unique_ptr<db::ISqlSession> session_;
  SharedCancel& cancel_;
  bool held_;
};

// ---- The search ------------------------------------------------------------------------------

TerminalSearch::TerminalSearch(SearchSettings settings, ISearchObserver& observer)
    : settings_(std::move(settings)),
      observer_(observer),
      cancel_(std::make_shared<SharedCancel>()) {}

TerminalSearch::~TerminalSearch() {
  Cancel();
  Wait();
}

void TerminalSearch::Start(const std::string& salDate, const TerminalSelection& terminals,
                           const SearchText& text) {
  if (runner_.joinable()) throw std::logic_error("a search runs once");
  runner_ = std::thread([this, salDate, terminals, text] { Run(salDate, terminals, text); });
}

void TerminalSearch::Cancel() {
  {
    std::lock_guard<std::mutex> lock(tellMutex_);
    silenced_ = true;
  }
  cancel_->Raise();
  std::lock_guard<std::mutex> lock(placesMutex_);
  placeFreed_.notify_all();
}

void TerminalSearch::Wait() {
  if (runner_.joinable()) runner_.join();
}

void TerminalSearch::Tell(const std::function<void(ISearchObserver&)>& message) {
  std::lock_guard<std::mutex> lock(tellMutex_);
  if (!silenced_) message(observer_);
}

void TerminalSearch::Update(std::size_t index, const TerminalStatus& status) {
  terminals_[index] = status;
  Tell([&](ISearchObserver& observer) { observer.StatusChanged(index, status); });
}

void TerminalSearch::Run(std::string salDate, TerminalSelection terminals, SearchText text) {
  salDate_ = std::move(salDate);
  text_ = std::move(text);
  std::string error;
  try {
    terminals_ = ListTerminals(terminals);
    Tell([&](ISearchObserver& observer) { observer.TerminalsListed(terminals_); });
    SearchTerminals();
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  Tell([&](ISearchObserver& observer) { observer.Finished(error); });
  CloseAll();
  ended_ = true;
}

// A terminal's attachment, once its statement has run, is closed (the rollback of its read and
// the detach, two round trips) on a thread of its own: the worker goes on to the next terminal
// meanwhile. The search has ended when they are all closed.
void TerminalSearch::CloseLater(std::unique_ptr<db::TSQLConnection> attachment) {
  std::lock_guard<std::mutex> lock(workersMutex_);
  closers_.emplace_back([closing = std::move(attachment)]() mutable { closing.reset(); });
}

void TerminalSearch::CloseAll() {
  std::vector<std::thread> closers;
  {
    std::lock_guard<std::mutex> lock(workersMutex_);
    closers.swap(closers_);
  }
  for (std::thread& closer : closers) closer.join();
}

// The terminals of Mch_Item the selection covers, on an attachment of the search's own to the
// central database; those without an address are done at once.
std::vector<TerminalStatus> TerminalSearch::ListTerminals(const TerminalSelection& selection) {
  settings_.Driver->SetTimeouts(settings_.Reach.Timeouts);
  HeldSession central(settings_.Driver->Connect(settings_.Central), *cancel_);
  if (!central.Held()) return {};
  const db::RowSet rows = central->Query(db::catalogue::Terminals());
  std::vector<TerminalStatus> terminals;
  for (const std::vector<db::Cell>& row : rows.Rows) {
    if (!selection.Includes(row[0].Text)) continue;
    TerminalStatus status;
    status.MchNo = db::TerminalNumber(row[0].Text);
    status.Address = row[1].Text;
    if (status.Address.empty()) status.State = TerminalState::NoAddress;
    terminals.push_back(std::move(status));
  }
  return terminals;
}

void TerminalSearch::SearchTerminals() {
  for (std::size_t i = 0; i < terminals_.size(); ++i)
    if (terminals_[i].State == TerminalState::Waiting) work_.push_back(i);
  const std::size_t workers = std::min<std::size_t>(
      work_.size(), static_cast<std::size_t>(std::max(1, settings_.Parallel)));
  {
    std::lock_guard<std::mutex> lock(placesMutex_);
    freePlaces_ = static_cast<int>(workers);
  }
  std::vector<std::string> databases;
  for (const TerminalStatus& terminal : terminals_)
    databases.push_back(terminal.State == TerminalState::Waiting
                            ? TerminalDatabase(terminal.Address, settings_.Reach.PosLoc)
                            : std::string());
  db::firebird::ServerProbes probes(databases, settings_.Reach.Timeouts.ConnectSeconds,
                                    cancel_->Fd());
  probes_ = &probes;
  for (std::size_t w = 0; w < workers; ++w) StartWorker();
  // Workers may start more workers until the last has ended.
  for (;;) {
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(workersMutex_);
      if (workers_.empty()) return;
      worker = std::move(workers_.back());
      workers_.pop_back();
    }
    worker.join();
  }
}

void TerminalSearch::StartWorker() {
  std::lock_guard<std::mutex> lock(workersMutex_);
  workers_.emplace_back([this] { Work(); });
}

void TerminalSearch::Work() {
  TerminalReach reach(settings_.Driver, settings_.NewEchoClient());
  while (TakePlace()) {
    const std::size_t taken = next_++;
    if (taken >= work_.size()) return GivePlace();
    bool holdsPlace = true;
    SearchOne(work_[taken], reach, holdsPlace);
    if (holdsPlace) GivePlace();
  }
}

bool TerminalSearch::TakePlace() {
  std::unique_lock<std::mutex> lock(placesMutex_);
  placeFreed_.wait(lock, [this] { return freePlaces_ > 0 || cancel_->Raised(); });
  if (cancel_->Raised()) return false;
  --freePlaces_;
  return true;
}

void TerminalSearch::GivePlace() {
  std::lock_guard<std::mutex> lock(placesMutex_);
  ++freePlaces_;
  placeFreed_.notify_one();
}

namespace {

// Ends a reach from inside one of its hooks: the search was cancelled (no state), or the
// connect could not be made.
struct ReachStopped {
  TerminalState State = TerminalState::Cancelled;
  std::string Reason;
};

}  // namespace

// Releases the session a reach's attachment held for the cancel, before the attachment goes.
class TerminalSearch::ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(SharedCancel& cancel) : cancel_(cancel) {}
  ~ReleaseAtEnd() {
    if (held_) cancel_.Release(*held_);
  }
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

  void Hold(db::ISqlSession& session) {
    if (cancel_.Hold(session)) held_ = &session;
  }
  // Lets the session go now: a cancel no longer abandons it.
  void Release() {
    if (held_) cancel_.Release(*held_);
    held_ = nullptr;
  }

 private:
  SharedCancel& cancel_;
  db::ISqlSession* held_ = nullptr;
};

void TerminalSearch::SearchOne(std::size_t index, TerminalReach& reach, bool& holdsPlace) {
  const SearchText& text = *text_;
  TerminalStatus status = terminals_[index];
  const Clock::time_point start = Clock::now();
  status.State = TerminalState::Searching;
  Update(index, status);
  auto end = [&](TerminalState state, std::string reason) {
    status.State = state;
    status.Reason = std::move(reason);
    status.Seconds = SecondsSince(start);
    Update(index, status);
  };

  // The reach of the sale query: four echoes with the link rule, then the attachment. The
  // connect is tried first from here, so that a cancel gives it up at once; the attachment is
  // held for the cancel from the moment it opens.
  ReachResult reached;  // goes after `release`: a session is let go before it closes
  ReleaseAtEnd release(*cancel_);
  // Waiting on echoes or a connect that do not answer, the worker lets another terminal be
  // searched meanwhile; it takes a place again before it attaches.
  auto giveWay = [&] {
    if (!holdsPlace || next_.load() >= work_.size()) return;
    holdsPlace = false;
    GivePlace();
    StartWorker();
  };
  reach.SetAttachmentSetup([&](db::TSQLConnection& attachment) {
    std::string reason;
    switch (probes_->Await(index, kConnectPatience, giveWay, reason)) {
      case ProbeOutcome::Cancelled:
        throw ReachStopped{};
      case ProbeOutcome::TimedOut:
        throw ReachStopped{TerminalState::TimedOut, reason};
      case ProbeOutcome::Refused:
        throw ReachStopped{TerminalState::ConnectFailed, reason};
      case ProbeOutcome::Reached:
        break;
    }
    if (!holdsPlace && !(holdsPlace = TakePlace())) throw ReachStopped{};
    attachment.AfterOpen = [&](db::TSQLConnection& opened) { release.Hold(opened.Session()); };
  });
  try {
    reached = reach.ReachAddress(status.Address, settings_.Central, settings_.Reach,
                                 [&](const EchoReport& echo) {
                                   if (cancel_->Raised()) throw ReachStopped{};
                                   if (!IsGoodEcho(echo.Status)) giveWay();
                                 });
  } catch (const ReachStopped& stopped) {
    if (stopped.State != TerminalState::Cancelled) end(stopped.State, stopped.Reason);
    return;
  }
  if (cancel_->Raised()) return;
  switch (reached.Outcome) {
    case ReachOutcome::Reached:
      break;
    case ReachOutcome::EchoFailed:
      return end(TerminalState::LinkFailed, reached.Reason);
    case ReachOutcome::LinkFailed:
      return end(TerminalState::LinkFailed, {});
    default:
      return end(TerminalState::ConnectFailed, reached.Reason);
  }

  // The one read-only statement of the day, on the session itself: a session that failed is
  // neither closed nor opened again under the cancel's hold.
  db::ISqlSession& session = reached.Attachment->Session();
  db::RowSet found;
  try {
    found = session.Query(text.DayStatement(salDate_, status.MchNo));
  } catch (const std::exception& error) {
    if (cancel_->Raised()) return;
    return end(session.Abandoned() ? TerminalState::TimedOut : TerminalState::QueryFailed,
               error.what());
  }
  std::erase_if(found.Rows, [&](const std::vector<db::Cell>& sale) {
    return !text.Matches(status.MchNo, sale);
  });
  status.Found = found.Rows.size();
  if (!found.Rows.empty())
    Tell([&](ISearchObserver& observer) { observer.SalesFound(status.MchNo, found); });
  end(TerminalState::Found, {});
  release.Release();
  CloseLater(std::move(reached.Attachment));
}

}  // namespace desk
