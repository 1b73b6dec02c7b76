/*
 * Writes one member onto a list of sales, on a thread of its own, with several terminals worked on
 * in parallel. Run checks the card in the central database, groups the sales by terminal and
 * starts the workers; each worker takes one group after another, reaches its terminal and corrects
 * the sales in turn. Each sale is a separate two-phase transaction, so a failed one leaves those
 * already written as they are. Outcomes go through Tell, which keeps the sale's state and informs
 * the observer under one mutex.
 */
#include "desk/MemberBatch.h"

#include <algorithm>

#include "db/DataSet.h"
#include "db/LimboRecovery.h"
#include "db/SaleNumber.h"
#include "db/SqlConnection.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/CorrectionWrite.h"
#include "desk/SaleRules.h"
#include "platform/TextForms.h"

namespace desk {
namespace {

// Columns of the day's statement.
enum SaleColumn { kSalNo, kIcCard = 3, kCstNo = 8 };

// Keeps NULL apart from an empty text, because the value is later handed to the check that the
// sale is unchanged. HasMember treats both as no member.
std::optional<std::string> ValueOf(const db::Cell& cell) {
  if (cell.IsNull) return std::nullopt;
  return cell.Text;
}

}  // namespace

// As the member save asks before it writes over a member.
bool ListedSale::HasMember() const { return CstNo && !CstNo->empty(); }

// A row with too few columns throws std::out_of_range through at(). CST_NO and IC_CARD are kept as
// loaded, for CorrectSale to compare with when it writes.
ListedSale ListedSaleOf(const std::string& salDate, const std::vector<db::Cell>& row) {
  ListedSale sale;
  sale.Key = {salDate, row.at(kSalNo).Text};
  sale.Terminal = db::SplitSalNo(sale.Key.SalNo).Terminal;
  sale.IcCard = ValueOf(row.at(kIcCard));
  sale.CstNo = ValueOf(row.at(kCstNo));
  return sale;
}

// What one worker holds: its attachment to the central database and its own reach.
struct MemberBatch::Worker {
  // Built by Work on the worker's own thread, so workers share neither a central attachment nor an
  // echo client made by the factory. Without a factory the reach is given a null client.
  Worker(const MemberBatchSettings& settings)
      : Central("SQLConnection1", settings.Driver),
        Reach(settings.Driver, settings.NewEchoClient ? settings.NewEchoClient() : nullptr) {
    Central.Params = settings.Central;
  }
  db::TSQLConnection Central;
  TerminalReach Reach;
};

MemberBatch::MemberBatch(MemberBatchSettings settings, IMemberBatchObserver& observer)
    : settings_(std::move(settings)), observer_(observer) {}

// A std::thread destroyed while still joinable ends the program, and the threads use this object's
// members, so they must be joined before those go.
MemberBatch::~MemberBatch() {
  Stop();
  Wait();
}

void MemberBatch::Start(const std::string& card, std::vector<ListedSale> sales,
                        bool overwriteMembers) {
  if (runner_.joinable()) throw std::logic_error("a batch runs once");
  // The sales and their states are in place before the thread starts, because Run reads sales_
  // without a lock. The card is captured by value, as the caller's string may be gone by then.
  sales_ = std::move(sales);
  states_.assign(sales_.size(), BatchSaleState::Waiting);
  runner_ = std::thread([this, card, overwriteMembers] { Run(card, overwriteMembers); });
}

void MemberBatch::Wait() {
  if (runner_.joinable()) runner_.join();
}

// The observer is called with tellMutex_ held, so its calls come one at a time, from whichever
// thread has the news. The mutex is not recursive: a caller must not hold it already.
void MemberBatch::Tell(std::size_t index, const BatchSaleOutcome& outcome) {
  std::lock_guard<std::mutex> lock(tellMutex_);
  states_[index] = outcome.State;
  observer_.SaleChanged(index, outcome);
}

void MemberBatch::Run(std::string card, bool overwriteMembers) {
  BatchEnd end;
  // Set before the first connection of the batch is opened.
  if (settings_.Driver) settings_.Driver->SetTimeouts(settings_.Reach.Timeouts);
  // The member as Ed_Vip's Enter finds it, on an attachment of the batch's own.
  try {
    db::TSQLConnection central("SQLConnection1", settings_.Driver);
    central.Params = settings_.Central;
    const db::RowSet member = central.Query(db::catalogue::MemberById(card));
    if (member.Rows.empty() || member.Rows[0][0].IsNull) end.Ended = BatchEnd::Kind::UnknownCard;
  } catch (const std::exception& error) {
    end = {BatchEnd::Kind::CentralUnread, error.what()};
  }
  // An unknown card or an unreadable central database ends the batch before any terminal is
  // contacted.
  if (end.Ended != BatchEnd::Kind::Done) {
    std::lock_guard<std::mutex> lock(tellMutex_);
    observer_.Finished(end);
    ended_ = true;
    return;
  }
  // The member and the groups are complete before the workers start and are not changed
  // afterwards, so the workers read them without a lock.
  member_ = card;

  // The sales to write, grouped by terminal in the order they were given.
  for (std::size_t i = 0; i < sales_.size(); ++i) {
    if (sales_[i].HasMember() && !overwriteMembers) {
      BatchSaleOutcome skipped;
      skipped.State = BatchSaleState::Skipped;
      Tell(i, skipped);
      continue;
    }
    // Sales on terminals A, B, A become the groups {0, 2} and {1}. A whole group goes to one
    // worker, so two workers of this batch do not write on the same terminal.
    auto same = std::find_if(terminals_.begin(), terminals_.end(), [&](const auto& group) {
      return sales_[group.front()].Terminal == sales_[i].Terminal;
    });
    if (same == terminals_.end())
      terminals_.push_back({i});
    else
      same->push_back(i);
  }
  // No more workers than groups, and at least one when there is a group: 3 groups with Parallel 8
  // give 3 workers, Parallel 0 gives 1, and no groups give none.
  const std::size_t count = std::min<std::size_t>(
      terminals_.size(), static_cast<std::size_t>(std::max(1, settings_.Parallel)));
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < count; ++w) workers.emplace_back([this] { Work(); });
  for (std::thread& worker : workers) worker.join();

  // With the workers joined, a sale still Waiting was never begun, because the batch was stopped
  // first.
  for (std::size_t i = 0; i < sales_.size(); ++i) {
    bool waiting;
    {
      // The lock ends with this block, since Tell below takes the same mutex.
      std::lock_guard<std::mutex> lock(tellMutex_);
      waiting = states_[i] == BatchSaleState::Waiting;
    }
    if (!waiting) continue;
    BatchSaleOutcome notRun;
    notRun.State = BatchSaleState::NotRun;
    Tell(i, notRun);
  }
  // Finished comes after the join, so no outcome of a sale can follow it.
  std::lock_guard<std::mutex> lock(tellMutex_);
  observer_.Finished({stopped_ ? BatchEnd::Kind::Stopped : BatchEnd::Kind::Done, {}});
  ended_ = true;
}

// The worker is built once and serves every group this thread takes, so its central connection
// object is reused. The shared counter hands out the next group, which lets a quick worker take
// more than a slow one.
void MemberBatch::Work() {
  Worker worker(settings_);
  for (;;) {
    if (stopped_) return;
    const std::size_t taken = nextTerminal_++;
    if (taken >= terminals_.size()) return;
    CorrectTerminal(worker, terminals_[taken]);
  }
}

// The terminal reached once for all its sales; a terminal that cannot be reached fails each of
// them with the reach's reason, and nothing is written on it.
void MemberBatch::CorrectTerminal(Worker& worker, const std::vector<std::size_t>& sales) {
  if (stopped_) return;
  BatchSaleOutcome running;
  running.State = BatchSaleState::Running;
  Tell(sales.front(), running);
  const ReachResult reached =
      worker.Reach.Reach(worker.Central, sales_[sales.front()].Terminal, settings_.Reach);
  if (!reached.Reached()) {
    BatchSaleOutcome failed;
    failed.State = BatchSaleState::Failed;
    failed.Reach = reached.Outcome;
    failed.Reason = reached.Reason;
    for (std::size_t index : sales) Tell(index, failed);
    return;
  }
  for (std::size_t i = 0; i < sales.size(); ++i) {
    if (stopped_) return;
    if (i > 0) Tell(sales[i], running);
    CorrectSale(worker, *reached.Attachment, sales[i]);
  }
}

// Reads the points from the terminal first, then updates the sale there and adds the history row
// in the central database as one transaction. A failure while reading ends the sale before
// anything is written.
void MemberBatch::CorrectSale(Worker& worker, db::TSQLConnection& terminal, std::size_t index) {
  const ListedSale& sale = sales_[index];
  BatchSaleOutcome outcome;
  // The points as the query computes them from the lines and the window's points field carries
  // them into the member save.
  try {
    db::TDataSetProvider provider(terminal);
    db::TClientDataSet items("CDS_Mast");
    items.SetProvider(&provider);
    items.SetCommandText(db::catalogue::SaleItems(sale.Key));
    items.Open();
    outcome.Points = platform::DecimalValueOrZero(platform::FloatText(EarnedPoints(items)));
  } catch (const std::exception& error) {
    outcome.State = BatchSaleState::Failed;
    // Tells this failure apart from an unreachable terminal: the link worked and the reading
    // failed.
    outcome.Reach = ReachOutcome::Reached;
    outcome.Reason = error.what();
    outcome.Correction.Step = db::FailedStep::Reading;
    outcome.Correction.Database = terminal.Params.Value("Database");
    outcome.Correction.Reason = error.what();
    terminal.CloseIfGone();
    return Tell(index, outcome);
  }

  db::TSQLQuery update(terminal), history(worker.Central);
  const db::ParamList login = LoginOf(worker.Central);
  const std::string centralDatabase = settings_.Central.Value("Database");
  // Tries to settle transactions in limbo on one of the two databases and says whether the
  // statements are worth a second run. Without a connection or a driver there is nothing to try.
  auto settle = [&](db::TSQLConnection& connection) {
    if (!connection.Connected() || !settings_.Driver) return false;
    try {
      db::LimboRecovery recovery(*settings_.Driver, login, centralDatabase);
      const db::RecoveryReport report =
          recovery.Recover(connection.Session(), connection.Params.Value("Database"));
      // Settling runs for both databases, so a need found on the first must survive the second.
      outcome.LimboNeedsAdministrator =
          outcome.LimboNeedsAdministrator || report.NeedsAdministrator;
      return report.RowsMayBeFree();
    } catch (const std::exception&) {
      return false;  // the statement that met the held row reports it
    }
  };
  outcome.Correction = WriteInOneTransaction(
      [&] {
        // The terminal's statement stands first, so the terminal's part prepares and commits
        // first, and its commit is the one that decides. The update must change exactly one row:
        // if the member or card changed since the list was read, it changes none, and the sale is
        // refused without a history row.
        return std::vector<db::TransactionStep>{
            {&update,
             db::catalogue::IfUnchanged(db::catalogue::SetSaleMember(sale.Key, member_, member_),
                                        {{"CST_NO", sale.CstNo}, {"IC_CARD", sale.IcCard}}),
             1},
            {&history, db::catalogue::InsertPointHistory(sale.Key, member_, outcome.Points,
                                                         settings_.ChangeDate)}};
      },
      [&] {
        // Both calls are made before their results are combined; joined directly by ||, a success
        // on the terminal would skip the central database.
        const bool terminalSettled = settle(terminal);
        const bool centralSettled = settle(worker.Central);
        return terminalSettled || centralSettled;
      });
  using Result = CorrectionOutcome::Result;
  switch (outcome.Correction.Ended) {
    case Result::Written:
      outcome.State = BatchSaleState::Written;
      break;
    case Result::Refused:
      outcome.State = BatchSaleState::Refused;
      break;
    case Result::Failed:
      outcome.State = BatchSaleState::Failed;
      break;
    case Result::InDoubt:
      outcome.State = BatchSaleState::InDoubt;
      break;
  }
  outcome.Reason = outcome.Correction.Reason;
  // Only after the write, because the history statement takes its points from this field.
  if (outcome.State != BatchSaleState::Written) outcome.Points = 0;
  Tell(index, outcome);
}

}  // namespace desk
