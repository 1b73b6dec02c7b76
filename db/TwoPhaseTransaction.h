#pragma once
// One transaction over several Firebird attachments, committed by two-phase commit: first every
// attachment prepares its part, then every part commits. Until the commit nothing is visible to
// others, and a failure of any statement, of the prepare or of the commit rolls back every part.
//
// Statements run through the client library's own statement calls on this transaction, their
// ":NAME" parameters bound (texts as Big5 bytes, floating-point numbers), never spliced.
#include <optional>
#include <utility>
#include <vector>

#include "db/Sql.h"
#include "db/SqlConnection.h"

namespace db {

class TwoPhaseTransaction {
 public:
  // How long a statement waits for a row that another transaction holds before it fails.
  static constexpr int kLockTimeoutSeconds = 3;

  // Starts a writing, read-committed transaction on the attachments of the sessions (sessions of
  // the Firebird driver), each waiting at most kLockTimeoutSeconds for a held row.
  explicit TwoPhaseTransaction(const std::vector<ISqlSession*>& sessions);
  // Rolls back every part unless the transaction was committed.
  ~TwoPhaseTransaction();
  TwoPhaseTransaction(const TwoPhaseTransaction&) = delete;
  TwoPhaseTransaction& operator=(const TwoPhaseTransaction&) = delete;

  // Runs a statement that returns no rows on the attachment of one of the sessions and reports
  // the rows it changed. On failure the whole transaction is rolled back and the error raised.
  long long Execute(ISqlSession& session, const Statement& statement);
  // The first phase: every attachment prepares its part; on failure everything is rolled back.
  void Prepare();
  // Prepares (unless done already), then commits every part; on failure everything is rolled
  // back as far as the servers still allow (see the README on limbo transactions).
  void Commit();
  // Undoes every part, also after the first phase. Does nothing once the transaction ended.
  void Rollback() noexcept;

 private:
  // Rolls back, then raises the error of the status vector.
  [[noreturn]] void Fail(const void* status);

  std::vector<std::pair<ISqlSession*, unsigned int*>> attachments_;
  unsigned int handle_ = 0;
  bool prepared_ = false;
};

// One statement of ExecuteInOneTransaction: the statement object whose connection runs it and,
// for a write onto rows as they were loaded, the number of rows it must change.
struct TransactionStep {
  TSQLQuery* Query;
  Statement Command;
  std::optional<long long> RowsToChange = std::nullopt;
};

// Runs the statements, each on the connection of its statement object, in one two-phase
// transaction over those connections (opened first when closed). A statement that changes
// another number of rows than it must rolls back everything and raises ERowChanged. A connection
// whose server went away is let go after a failure, so the next command connects afresh.
void ExecuteInOneTransaction(const std::vector<TransactionStep>& statements);

}  // namespace db
