#pragma once
// A search of one day's sales over many terminals at once, for a sale whose terminal nobody
// knows. Each terminal is reached as the sale query reaches it (its MCH_IP in Mch_Item, four
// echoes with the link rule, a connect bounded by the connect time-out) on an attachment of its
// own, in at most `Parallel` workers; each runs one read-only statement, the day's list narrowed
// by the search text. Nothing is ever written. Results and the state of every terminal are told
// as they come; a cancel stops the workers at once and abandons every attachment they hold. A
// terminal's attachment, once its statement ran and its state was told, is closed (rollback and
// detach) on a thread of its own while its worker goes on; the search ends when all are closed.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/Sql.h"
#include "db/SqlConnection.h"
#include "desk/SearchRules.h"
#include "desk/TerminalReach.h"
#include "platform/EchoClient.h"

namespace db::firebird {
class ServerProbes;
}

namespace desk {

enum class TerminalState {
  Waiting,        // not yet taken by a worker
  Searching,      // "查詢中"
  Found,          // the statement ran: Found sales
  NoAddress,      // no MCH_IP
  LinkFailed,     // link detection on and the last echo not answered, or no echo could be sent
  ConnectFailed,  // the server refused or could not be reached; Reason says why
  TimedOut,       // no answer within the connect or the call time-out
  QueryFailed,    // the statement failed; Reason holds the server's words
  Cancelled,      // the search was cancelled before the terminal ended
};

struct TerminalStatus {
  std::string MchNo;  // db::TerminalNumber of MCH_NO
  std::string Address;
  TerminalState State = TerminalState::Waiting;
  std::size_t Found = 0;
  std::string Reason;  // the server's or the system's words, for the failed states
  double Seconds = 0;  // from taking the terminal to its end
};

// Terminals searched at once unless SEARCH_PARALLEL says otherwise. Each place holds one worker
// thread (with a short-lived one for its attach and one for its close), one attachment, one echo
// socket and, ahead of it, one connect probe: about 300 threads and 30 MB above the window's own
// on the workstation while a thousand terminals 100 ms away are searched within 10 s (the chain
// benchmark). A terminal is never asked for more than one attachment at a time, whatever the
// number.
inline constexpr int kDefaultSearchParallel = 128;

struct SearchSettings {
  // Opens the attachments; called from several workers at once.
  std::shared_ptr<db::ISqlDriver> Driver;
  // The central database: Database, User_Name, Password; the terminals take the same login.
  db::ParamList Central;
  // The path on every terminal, the link detection and the bounds, as the sale query's.
  ReachSettings Reach;
  // The most terminals searched at once (SEARCH_PARALLEL).
  int Parallel = kDefaultSearchParallel;
  // A fresh echo client for one worker.
  std::function<std::shared_ptr<platform::IEchoClient>()> NewEchoClient;
};

// Told of a search's progress, from the search's own threads, one call at a time.
class ISearchObserver {
 public:
  virtual ~ISearchObserver() = default;
  // The terminals of the search, in number order, before any is searched.
  virtual void TerminalsListed(const std::vector<TerminalStatus>& terminals) = 0;
  // One terminal's new state (its place in the listed order).
  virtual void StatusChanged(std::size_t index, const TerminalStatus& status) = 0;
  // The sales one terminal holds that the text finds (never empty).
  virtual void SalesFound(const std::string& mchNo, const db::RowSet& sales) = 0;
  // Every terminal has ended; `error` says why the terminals could not be listed, else empty.
  virtual void Finished(const std::string& error) = 0;
};

class TerminalSearch {
 public:
  TerminalSearch(SearchSettings settings, ISearchObserver& observer);
  // Cancels a search still running and waits for its workers.
  ~TerminalSearch();
  TerminalSearch(const TerminalSearch&) = delete;
  TerminalSearch& operator=(const TerminalSearch&) = delete;

  // Starts the search of the day `salDate` (YYY/MM/DD) and returns at once; one search per
  // object.
  void Start(const std::string& salDate, const TerminalSelection& terminals,
             const SearchText& text);
  // Stops the search at once: no call of the observer follows its return, every attachment
  // open is abandoned (its connection closed from this side, a running statement ends), a
  // connect under way is given up; workers still ending close what they opened. Attachments
  // closing after their statement end their close, within the call time-out.
  void Cancel();
  // Until every worker has ended and every attachment is closed.
  void Wait();
  // True once every worker has ended (Wait then returns at once).
  bool Ended() const { return ended_.load(); }

 private:
  class SharedCancel;  // the cancel every worker watches
  class HeldSession;   // a session a cancel abandons while it is held
  class ReleaseAtEnd;  // the same for the attachment of a reach

  void Run(std::string salDate, TerminalSelection terminals, SearchText text);
  std::vector<TerminalStatus> ListTerminals(const TerminalSelection& selection);
  // Workers take the terminals in turn, each while it holds one of the Parallel places; a
  // worker waiting on a connect that does not answer gives its place to a new worker.
  void SearchTerminals();
  void StartWorker();
  void Work();
  void SearchOne(std::size_t index, TerminalReach& reach, bool& holdsPlace);
  void CloseLater(std::unique_ptr<db::TSQLConnection> attachment);
  void CloseAll();
  bool TakePlace();  // false when cancelled
  void GivePlace();
  void Tell(const std::function<void(ISearchObserver&)>& message);
  void Update(std::size_t index, const TerminalStatus& status);

  SearchSettings settings_;
  ISearchObserver& observer_;
  std::shared_ptr<SharedCancel> cancel_;
  std::mutex tellMutex_;
  bool silenced_ = false;
  // Fixed once the search runs.
  std::string salDate_;
  std::optional<SearchText> text_;
  std::vector<TerminalStatus> terminals_;         // written by the worker that holds the terminal
  std::vector<std::size_t> work_;                 // the terminals with an address
  db::firebird::ServerProbes* probes_ = nullptr;  // the connects made ahead of the workers
  std::atomic<std::size_t> next_{0};
  std::mutex placesMutex_;
  std::condition_variable placeFreed_;
  int freePlaces_ = 0;
  std::mutex workersMutex_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> closers_;  // attachments closing after their statement
  std::atomic<bool> ended_{false};
  std::thread runner_;
};

}  // namespace desk
