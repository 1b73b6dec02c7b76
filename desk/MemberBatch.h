#pragma once
// One member card attached to several sales at once, sales of any terminals as a list showed
// them. Each sale is corrected as the member save corrects the loaded one: on its own terminal,
// in its own two-phase transaction with its central history row, its earned points computed from
// its lines, TRN_CODE cleared, and only onto the sale as it was listed (a sale whose member
// columns changed since is refused). A sale that already has a member is skipped unless the
// batch overwrites members. One sale's outcome never stops or undoes another's.
//
// The batch runs on threads of its own and never on the window's connections: each worker has
// its own attachment to the central database, reaches one terminal at a time as the sale query
// reaches it (TerminalReach: its MCH_IP, the echoes with the link rule, the connect within its
// time-out) on an attachment of its own, and corrects that terminal's sales one after the other.
// A stop lets the sales under way end and starts no other.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/Catalogue.h"
#include "db/Sql.h"
#include "desk/SaleDesk.h"
#include "desk/TerminalReach.h"
#include "platform/EchoClient.h"

namespace desk {

// A sale as a list showed it: its terminal, its key and its member columns as they were read.
struct ListedSale {
  std::string Terminal;  // db::TerminalNumber
  db::catalogue::SaleKey Key;
  std::optional<std::string> CstNo;  // std::nullopt: null
  std::optional<std::string> IcCard;

  // CST_NO holds a member number.
  bool HasMember() const;
};

// The sale of a row of the day's statement (db::catalogue::SalesOfDay) of `salDate`.
ListedSale ListedSaleOf(const std::string& salDate, const std::vector<db::Cell>& row);

enum class BatchSaleState {
  Waiting,  // not yet taken
  Running,  // its terminal reached, its correction under way
  Written,  // committed on both databases
  Skipped,  // it already had a member and the batch does not overwrite members: nothing written
  Refused,  // its member columns changed since it was listed: nothing written
  Failed,   // nothing written on either database
  InDoubt,  // the commit phase was cut off: recovery settles it
  NotRun,   // the batch was stopped before its turn: nothing written
};

struct BatchSaleOutcome {
  BatchSaleState State = BatchSaleState::Waiting;
  // Written: the points of its history row.
  double Points = 0;
  // Failed before its correction ran: how far the reach of its terminal came (Reached when the
  // terminal was reached and its lines could not be read), with Reason.
  std::optional<ReachOutcome> Reach;
  // Failed or InDoubt: the reason (the server's, the client's or the system's words).
  std::string Reason;
  // Failed or InDoubt while correcting: the step, its database, and whether rows were held.
  CorrectionOutcome Correction;
  // Rows held by transactions in limbo that the login may not settle.
  bool LimboNeedsAdministrator = false;
};

struct MemberBatchSettings {
  // Opens the attachments; called from several workers at once.
  std::shared_ptr<db::ISqlDriver> Driver;
  // The central database: Database, User_Name, Password; the terminals take the same login.
  db::ParamList Central;
  // The path on every terminal, the link detection and the bounds, as the sale query's.
  ReachSettings Reach;
  // The most terminals corrected at once.
  int Parallel = 8;
  // A fresh echo client for one worker.
  std::function<std::shared_ptr<platform::IEchoClient>()> NewEchoClient;
  // CHG_DATE of the history rows (YYYY/MM/DD).
  std::string ChangeDate;
};

struct BatchEnd {
  enum class Kind {
    Done,           // every sale has its outcome
    Stopped,        // stopped: the sales not taken are NotRun
    UnknownCard,    // no member has the card's number: nothing written
    CentralUnread,  // the member could not be looked up: nothing written; Reason says why
  };
  Kind Ended = Kind::Done;
  std::string Reason;
};

// Told of a batch's progress, from the batch's own threads, one call at a time.
class IMemberBatchObserver {
 public:
  virtual ~IMemberBatchObserver() = default;
  // One sale's new state (its place in the batch's sales).
  virtual void SaleChanged(std::size_t index, const BatchSaleOutcome& outcome) = 0;
  // The batch has ended; no call follows.
  virtual void Finished(const BatchEnd& end) = 0;
};

class MemberBatch {
 public:
  MemberBatch(MemberBatchSettings settings, IMemberBatchObserver& observer);
  // Stops the batch and waits for the sales under way.
  ~MemberBatch();
  MemberBatch(const MemberBatch&) = delete;
  MemberBatch& operator=(const MemberBatch&) = delete;

  // Starts writing the member of `card` (cleaned as typed, desk::CleanCardNumber) onto `sales`
  // and returns at once; one batch per object. The member is looked up first: an unknown card
  // ends the batch before anything is written.
  void Start(const std::string& card, std::vector<ListedSale> sales, bool overwriteMembers);
  // No sale is taken any more; the ones under way end as they would.
  void Stop() { stopped_ = true; }
  void Wait();
  bool Ended() const { return ended_.load(); }

 private:
  struct Worker;
  void Run(std::string card, bool overwriteMembers);
  void Work();
  void CorrectTerminal(Worker& worker, const std::vector<std::size_t>& sales);
  void CorrectSale(Worker& worker, db::TSQLConnection& terminal, std::size_t index);
  void Tell(std::size_t index, const BatchSaleOutcome& outcome);

  MemberBatchSettings settings_;
  IMemberBatchObserver& observer_;
  std::mutex tellMutex_;
  std::vector<ListedSale> sales_;
  std::vector<BatchSaleState> states_;  // under tellMutex_
  std::string member_;
  std::vector<std::vector<std::size_t>> terminals_;  // the sales to write, by terminal
  std::atomic<std::size_t> nextTerminal_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> ended_{false};
  std::thread runner_;
};

}  // namespace desk
