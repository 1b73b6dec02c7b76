#include "desk/TerminalSearch.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

#include "db/Catalogue.h"
#include "db/FirebirdAttachment.h"
#include "db/FirebirdDriver.h"
#include "db/SaleNumber.h"
#include "desk/EchoLog.h"

namespace desk {
namespace {

using Clock = std::chrono::steady_clock;

// Columns of the day's statement.
enum SaleColumn { kSalNo, kSalTime, kSalAmt, kIcCard, kCoNo, kInv3Sw, kInvoices, kTrnCode };

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsBig5LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// A number as an operator types an amount: digits with a sign and a decimal point at most.
std::optional<double> AmountOf(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string_view::npos ||
      std::count(digits.begin(), digits.end(), '.') > 1 || digits == ".")
    return std::nullopt;
  double value = 0;
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class ProbeOutcome { Reached, Refused, TimedOut, Cancelled };

// A connect unanswered this long is most likely one that will never be: its worker lets
// another terminal be searched meanwhile.
constexpr std::chrono::milliseconds kConnectPatience{1000};
// Connects under way at once, at most.
constexpr std::size_t kProbesAtOnce = 128;

std::string SystemReason(const std::string& name, int error) {
  return name + ": " + std::strerror(error);
}

}  // namespace

// ---- Which terminals -------------------------------------------------------------------------

SelectionError::SelectionError(Problem problem, std::string item)
    : std::invalid_argument((problem == NotANumberOrRange ? "not a terminal number or range: \""
                                                          : "a range ends before it begins: \"") +
                            item + "\""),
      problem_(problem),
      item_(std::move(item)) {}

TerminalSelection TerminalSelection::Parse(const std::string& text) {
  TerminalSelection selection;
  if (Trimmed(text).empty()) return selection;
  for (const std::string& item : Split(text, ',')) {
    const std::vector<std::string> ends = Split(item, '-');
    const std::string first = Trimmed(ends.front()), last = Trimmed(ends.back());
    if (ends.size() > 2 || first.empty() || last.empty())
      throw SelectionError(SelectionError::NotANumberOrRange, Trimmed(item));
    if (last < first) throw SelectionError(SelectionError::EndsBeforeItBegins, Trimmed(item));
    selection.ranges_.emplace_back(first, last);
  }
  return selection;
}

bool TerminalSelection::Includes(const std::string& mchNo) const {
  if (ranges_.empty()) return true;
  const std::string number = db::TerminalNumber(mchNo);
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const auto& range) {
    return range.first <= number && number <= range.second;
  });
}

// ---- What a sale must hold -------------------------------------------------------------------

std::string RaiseLetters(const std::string& big5) {
  std::string raised = big5;
  for (std::size_t i = 0; i < raised.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(raised[i]);
    if (IsBig5LeadByte(byte))
      ++i;  // the second byte belongs to the character
    else if (byte >= 'a' && byte <= 'z')
      raised[i] = static_cast<char>(byte - 'a' + 'A');
  }
  return raised;
}

SearchText::SearchText(std::string typed) : text_(std::move(typed)) {
  text_.erase(text_.find_last_not_of(' ') + 1);
  if (!text_.empty()) amount_ = AmountOf(text_);
}

db::Statement SearchText::DayStatement(const std::string& salDate, const std::string& mchNo) const {
  if (Empty()) return db::catalogue::SalesOfDay(salDate, mchNo);
  return db::catalogue::SalesOfDayMatching(salDate, mchNo, text_, amount_);
}

bool SearchText::Matches(const std::string& mchNo, const std::vector<db::Cell>& sale) const {
  if (Empty()) return true;
  const db::Cell& amount = sale[kSalAmt];
  if (amount_ && !amount.IsNull && amount.Number == *amount_) return true;
  const std::string wanted = RaiseLetters(text_);
  auto startsWithText = [&](const std::string& field) {
    return RaiseLetters(field).starts_with(wanted);
  };
  const db::SalNoParts key = db::SplitSalNo(sale[kSalNo].Text);
  if (key.Terminal == db::TerminalNumber(mchNo) && startsWithText(key.SaleNo)) return true;
  if (startsWithText(sale[kIcCard].Text) || startsWithText(sale[kCoNo].Text)) return true;
  const db::Cell& invoices = sale[kInvoices];
  if (invoices.IsNull) return false;
  const std::vector<std::string> numbers = Split(invoices.Text, ',');
  return std::any_of(numbers.begin(), numbers.end(), startsWithText);
}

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
    for (db::ISqlSession* session : open_) Abandon(*session);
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
  static void Abandon(db::ISqlSession& session) {
    try {
      db::AttachmentOf(session).Abandon();
    } catch (const db::EDatabaseError&) {
      // a session of another driver: it ends with its own bounds
    }
  }

  int fd_;
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::set<db::ISqlSession*> open_;
};

// The TCP connect of every terminal to search, made ahead of the workers from one thread (at
// most kProbesAtOnce at a time, each within the connect time-out) and closed again at once: a
// terminal that never answers has waited out its time-out by the time a worker comes to it,
// instead of holding the search's end by that time. A cancel ends every connect under way.
class TerminalSearch::Probes {
 public:
  Probes(const std::vector<std::string>& databases, int seconds, int cancelFd)
      : seconds_(seconds), cancelFd_(cancelFd), probes_(databases.size()) {
    for (std::size_t i = 0; i < databases.size(); ++i) {
      probes_[i].Server = db::firebird::ServerOf(databases[i]);
      if (!probes_[i].Server.Remote) probes_[i].Done = true;  // nothing to reach over TCP
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Probes() { thread_.join(); }
  Probes(const Probes&) = delete;
  Probes& operator=(const Probes&) = delete;

  // The outcome of the connect of `index`, once it is known; `onSlow` is called once when it is
  // not known within kConnectPatience.
  ProbeOutcome Await(std::size_t index, const std::function<void()>& onSlow, std::string& reason) {
    std::unique_lock<std::mutex> lock(mutex_);
    Probe& probe = probes_.at(index);
    if (!ended_.wait_for(lock, kConnectPatience, [&] { return probe.Done; })) {
      lock.unlock();
      onSlow();
      lock.lock();
      ended_.wait(lock, [&] { return probe.Done; });
    }
    reason = probe.Reason;
    return probe.Outcome;
  }

 private:
  struct Probe {
    db::firebird::ServerAddress Server;
    int Fd = -1;
    Clock::time_point Deadline;
    bool Done = false;
    ProbeOutcome Outcome = ProbeOutcome::Reached;
    std::string Reason;
  };

  std::string Name(const Probe& probe) const { return probe.Server.Host + "/" + probe.Server.Port; }

  void End(Probe& probe, ProbeOutcome outcome, std::string reason = {}) {
    if (probe.Fd >= 0) close(probe.Fd);
    probe.Fd = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    probe.Done = true;
    probe.Outcome = outcome;
    probe.Reason = std::move(reason);
    ended_.notify_all();
  }

  // Starts the connect; it may end at once.
  void Start(Probe& probe) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int failed =
        getaddrinfo(probe.Server.Host.c_str(), probe.Server.Port.c_str(), &hints, &found);
    if (failed) return End(probe, ProbeOutcome::Refused, Name(probe) + ": " + gai_strerror(failed));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    probe.Deadline = Clock::now() + std::chrono::seconds(seconds_);
    probe.Fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe.Fd < 0) return End(probe, ProbeOutcome::Refused, SystemReason(Name(probe), errno));
    if (connect(probe.Fd, found->ai_addr, found->ai_addrlen) == 0)
      return End(probe, ProbeOutcome::Reached);
    if (errno != EINPROGRESS)
      return End(probe, ProbeOutcome::Refused, SystemReason(Name(probe), errno));
  }

  void Run() {
    std::size_t next = 0;
    for (;;) {
      std::vector<Probe*> running;
      for (Probe& probe : probes_)
        if (probe.Fd >= 0) running.push_back(&probe);
      while (running.size() < kProbesAtOnce && next < probes_.size()) {
        Probe& probe = probes_[next++];
        if (probe.Done) continue;
        Start(probe);
        if (probe.Fd >= 0) running.push_back(&probe);
      }
      if (running.empty() && next >= probes_.size()) return;
      std::vector<pollfd> waits{{cancelFd_, POLLIN, 0}};
      Clock::time_point wake = Clock::time_point::max();
      for (Probe* probe : running) {
        waits.push_back({probe->Fd, POLLOUT, 0});
        wake = std::min(wake, probe->Deadline);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
      if (poll(waits.data(), waits.size(), static_cast<int>(std::max<long long>(0, left.count()))) <
              0 &&
          errno != EINTR)
        return EndAll(ProbeOutcome::Refused, std::strerror(errno));
      if (waits[0].revents) return EndAll(ProbeOutcome::Cancelled, {});
      for (std::size_t i = 0; i < running.size(); ++i) {
        Probe& probe = *running[i];
        if (waits[i + 1].revents) {
          int error = 0;
          socklen_t length = sizeof error;
          if (getsockopt(probe.Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
          if (error == 0)
            End(probe, ProbeOutcome::Reached);
          else
            End(probe, ProbeOutcome::Refused, SystemReason(Name(probe), error));
        } else if (Clock::now() >= probe.Deadline) {
          End(probe, ProbeOutcome::TimedOut,
              "no answer from " + Name(probe) + " to the connect within " +
                  std::to_string(seconds_) + " s");
        }
      }
    }
  }

  void EndAll(ProbeOutcome outcome, const std::string& reason) {
    for (Probe& probe : probes_)
      if (!probe.Done) End(probe, outcome, reason);
  }

  int seconds_;
  int cancelFd_;
  std::vector<Probe> probes_;  // the vector itself is fixed; Done and what follows under mutex_
  std::mutex mutex_;
  std::condition_variable ended_;
  std::thread thread_;
};

namespace {

// A session held for a cancel while it is in use; closed (detached) at the end.
class HeldSession {
 public:
  HeldSession(std::unique_ptr<db::ISqlSession> session, TerminalSearch::SharedCancel& cancel)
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
  TerminalSearch::SharedCancel& cancel_;
  bool held_;
};

}  // namespace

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
  Probes probes(databases, settings_.Reach.Timeouts.ConnectSeconds, cancel_->Fd());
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

// Releases the session a reach's attachment held for the cancel, before the attachment goes.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(TerminalSearch::SharedCancel& cancel) : cancel_(cancel) {}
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
  TerminalSearch::SharedCancel& cancel_;
  db::ISqlSession* held_ = nullptr;
};

}  // namespace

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
    switch (probes_->Await(index, giveWay, reason)) {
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
