#include "db/TwoPhaseTransaction.h"

#include <ibase.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "db/FirebirdDriver.h"
#include "db/FirebirdStatement.h"

namespace db {
namespace {

static_assert(std::is_same_v<isc_db_handle, unsigned int> &&
                  std::is_same_v<isc_tr_handle, unsigned int>,
              "the handles are kept as the client library's unsigned int handles");

// Writing, read committed (the latest committed version of a row counts), waiting for a held
// row at most the lock time-out: a row left by a transaction in limbo then fails the statement
// instead of holding the window.
const char kTransactionParameters[] = {isc_tpb_version3,
                                       isc_tpb_write,
                                       isc_tpb_read_committed,
                                       isc_tpb_rec_version,
                                       isc_tpb_wait,
                                       isc_tpb_lock_timeout,
                                       1,
                                       TwoPhaseTransaction::kLockTimeoutSeconds};

// One attachment of isc_start_multiple with its transaction parameters, laid out as the client
// library reads it.
struct TransactionBlock {
  isc_db_handle* Attachment;
  int ParametersLength;
  const char* Parameters;
};

}  // namespace

TwoPhaseTransaction::TwoPhaseTransaction(const std::vector<ISqlSession*>& sessions) {
  std::vector<TransactionBlock> blocks;
  for (ISqlSession* session : sessions) {
    attachments_.emplace_back(session, FirebirdAttachment(*session));
    blocks.push_back(
        {attachments_.back().second, sizeof kTransactionParameters, kTransactionParameters});
  }
  // When one attachment fails to start its part, the client library keeps the parts it started
  // on the attachments before it, and those attachments can no longer be closed. So every
  // attachment is asked first whether its server is still there.
  ISC_STATUS_ARRAY status;
  for (const auto& [session, attachment] : attachments_) {
    const char item[] = {isc_info_attachment_id};
    char answer[32];
    if (isc_database_info(status, attachment, sizeof item, item, sizeof answer, answer))
      firebird::ThrowStatus(status, nullptr);
  }
  if (isc_start_multiple(status, &handle_, static_cast<short>(blocks.size()), blocks.data()))
    firebird::ThrowStatus(status, nullptr);
}

TwoPhaseTransaction::~TwoPhaseTransaction() { Rollback(); }

long long TwoPhaseTransaction::Execute(ISqlSession& session, const Statement& statement) {
  auto attachment = std::find_if(attachments_.begin(), attachments_.end(),
                                 [&](const auto& item) { return item.first == &session; });
  if (attachment == attachments_.end())
    throw EDatabaseError("the session is not part of the transaction");
  if (!handle_ || prepared_) throw EDatabaseError("the transaction takes no more statements");
  try {
    firebird::TPreparedStatement command(attachment->second, &handle_, statement.Sql, nullptr);
    return command.Execute(&handle_, statement.Params);
  } catch (...) {
    Rollback();
    throw;
  }
}

void TwoPhaseTransaction::Prepare() {
  if (!handle_) throw EDatabaseError("the transaction has ended");
  if (prepared_) return;
  ISC_STATUS_ARRAY status;
  if (isc_prepare_transaction(status, &handle_)) Fail(status);
  prepared_ = true;
}

void TwoPhaseTransaction::Commit() {
  Prepare();
  ISC_STATUS_ARRAY status;
  if (isc_commit_transaction(status, &handle_)) Fail(status);
}

void TwoPhaseTransaction::Rollback() noexcept {
  if (!handle_) return;
  ISC_STATUS_ARRAY status;
  // A part on an attachment that is gone cannot be reached; its server undoes it by itself.
  if (isc_rollback_transaction(status, &handle_)) fb_disconnect_transaction(status, &handle_);
  handle_ = 0;
  prepared_ = false;
}

void TwoPhaseTransaction::Fail(const void* status) {
  try {
    firebird::ThrowStatus(static_cast<const ISC_STATUS*>(status), nullptr);
  } catch (...) {
    Rollback();  // with a status vector of its own: the error is taken before
    throw;
  }
}

void ExecuteInOneTransaction(const std::vector<TransactionStep>& statements) {
  std::vector<TSQLConnection*> connections;
  for (const TransactionStep& step : statements)
    if (std::find(connections.begin(), connections.end(), &step.Query->Connection()) ==
        connections.end())
      connections.push_back(&step.Query->Connection());
  try {
    std::vector<ISqlSession*> sessions;
    for (TSQLConnection* connection : connections) sessions.push_back(&connection->Session());
    TwoPhaseTransaction transaction(sessions);
    for (const TransactionStep& step : statements) {
      const long long changed =
          transaction.Execute(step.Query->Connection().Session(), step.Command);
      if (step.RowsToChange && changed != *step.RowsToChange)
        throw ERowChanged("the rows changed since they were loaded: " + std::to_string(changed) +
                          " rows to write instead of " + std::to_string(*step.RowsToChange));
    }
    transaction.Commit();
  } catch (const EDatabaseError&) {
    for (TSQLConnection* connection : connections) connection->CloseIfGone();
    throw;
  }
}

}  // namespace db
