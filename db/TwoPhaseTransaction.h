#pragma once
// One transaction over several Firebird attachments, committed by two-phase commit: first every
// attachment prepares its part, then every part commits, in the order the attachments were
// given. Until the first commit nothing is visible to others. A failed statement or prepare rolls
// back every part. Once every part has prepared nothing is rolled back any more: a part whose
// commit fails is tried once more and otherwise left prepared (in limbo) for recovery. The
// decision to commit becomes final when the first part commits: no record of it is kept
// elsewhere, so recovery commits the other parts when it finds a committed one, and rolls every
// part back when the first part's commit was lost (it never reached its server; presumed
// abort). The caller, told that the commit is in doubt, learns which from the next read (see
// LimboRecovery).
//
// A failure is located (EDatabaseError::Locate): the step (start, statement, prepare, commit)
// and the database of the part it failed on.
//
// Every part prepares with a description in Firebird's own layout (TransactionDescription): the
// workstation, and each part's location and transaction number in prepare order, so gfix and
// the program's recovery find the other parts.
//
// Statements run through the client library's own statement calls on this transaction, their
// ":NAME" parameters bound (texts as Big5 bytes, floating-point numbers), never spliced. Every
// call ends within the call time-out of the attachments; past it every one of them is abandoned
// and the call fails (see firebird::Attachment).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Sql.h"
#include "db/SqlConnection.h"
#include "db/TransactionDescription.h"

namespace db {
namespace firebird {
class Attachment;
}

// The commit phase was cut off after every part prepared: the parts before the failed one have
// committed, the others stay prepared until recovery commits them. The outcome is not known to
// the program that ran the correction; the text is the server's or the client's error.
class ECommitInDoubt : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

class TwoPhaseTransaction {
 public:
  // How long a statement waits for a row that another transaction holds before it fails.
  static constexpr int kLockTimeoutSeconds = 3;

  // What has just been done: the count-th statement ran, the count-th part prepared or committed.
  enum class Step { Executed, Prepared, Committed };
  // Told of every step as it is done (a fault soak stops the program at a chosen one).
  std::function<void(Step step, int count)> OnStep;

  // Starts a writing, read-committed transaction on each attachment of the sessions (sessions
  // of the Firebird driver), each waiting at most kLockTimeoutSeconds for a held row.
  // `locations` name the sessions' databases as the program attaches them ("address:path"), in
  // the same order, for the description; without them the file names the servers report are
  // described.
  explicit TwoPhaseTransaction(const std::vector<ISqlSession*>& sessions,
                               const std::vector<std::string>& locations = {});
  // Rolls back every part unless the transaction was prepared; after the first phase the parts
  // not yet committed are left prepared, for recovery (see LeavePrepared).
  ~TwoPhaseTransaction();
  TwoPhaseTransaction(const TwoPhaseTransaction&) = delete;
  TwoPhaseTransaction& operator=(const TwoPhaseTransaction&) = delete;

  // Runs a statement that returns no rows on the attachment of one of the sessions and reports
  // the rows it changed. On failure the whole transaction is rolled back and the error raised.
  long long Execute(ISqlSession& session, const Statement& statement);
  // The first phase: every part prepares, in order; on failure everything is rolled back.
  void Prepare();
  // Prepares (unless done already), then commits every part in order. ECommitInDoubt when a
  // commit fails twice: the parts from it on are left prepared (see LeavePrepared; their
  // sessions are then of no further use).
  void Commit();
  // Undoes every part not yet committed, also after the first phase (a decision of the caller
  // that nothing committed). Does nothing once the transaction ended.
  void Rollback() noexcept;
  // The description the parts prepare (or prepared) with.
  const TransactionDescription& Description() const { return description_; }

 private:
  struct Part {
    ISqlSession* Session;
    firebird::Attachment* Attached;
    unsigned int Handle = 0;
  };
  enum class State { Open, Prepared, Ended };

  void Notify(Step step, int count);
  // Lets go of the client handles of the parts still held, leaving them as they are.
  void Release() noexcept;
  // Runs calls on the parts under one deadline.
  template <typename Work>
  auto UnderDeadline(Work&& work) -> decltype(work());
  // Runs the work of a step on one part; a database error it raises is located there.
  template <typename Work>
  auto OnPart(std::size_t part, FailedStep step, Work&& work) -> decltype(work());
  // The part's database as the program attaches it (or as its server names it).
  std::string PartLocation(std::size_t part) const;

  std::vector<Part> parts_;
  TransactionDescription description_;
  State state_ = State::Open;
  int statements_ = 0;
};

// One statement of ExecuteInOneTransaction: the statement object whose connection runs it and,
// for a write onto rows as they were loaded, the number of rows it must change.
struct TransactionStep {
  TSQLQuery* Query;
  Statement Command;
  std::optional<long long> RowsToChange = std::nullopt;
};

// Runs the statements, each on the connection of its statement object, in one two-phase
// transaction over those connections (opened first when closed), in the order the connections
// first appear. A statement that changes another number of rows than it must rolls back
// everything and raises ERowChanged. A connection whose server went away is let go after a
// failure, so the next command connects afresh; after ECommitInDoubt every connection of the
// transaction is let go, so the prepared parts have no owner any more and recovery can settle
// them.
void ExecuteInOneTransaction(const std::vector<TransactionStep>& statements);

// Lets go of the client's handle of a prepared transaction without ending it. The client
// library's release (fb_disconnect_transaction) rolls back a transaction that is still open on
// the server, so the attachment's connection is closed first (fb_cancel_abort): the server then
// keeps the part in limbo, without an owner, for recovery. The attachment is abandoned: of no
// further use.
void LeavePrepared(firebird::Attachment& attachment, unsigned int* transaction) noexcept;

}  // namespace db
