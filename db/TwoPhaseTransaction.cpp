/*
 * Runs statements on several Firebird databases as one transaction, with one part per session. The
 * constructor starts the parts, Execute sends a statement to its session's part, Prepare stores
 * the same full description with each part, and Commit then commits them in order. Until the first
 * commit is tried a failure rolls everything back; from then on the undecided parts are left
 * prepared for recovery. The state and the parts' handles carry this: a handle of 0 means there is
 * nothing left to settle. ExecuteInOneTransaction drives the whole sequence for a list of
 * statements and tidies the connections after an error.
 */
#include "db/TwoPhaseTransaction.h"

#include <ibase.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "db/FirebirdAttachment.h"
#include "db/FirebirdDriver.h"
#include "db/FirebirdStatement.h"

namespace db {
namespace {

static_assert(std::is_same_v<isc_db_handle, unsigned int> &&
                  std::is_same_v<isc_tr_handle, unsigned int>,
              "the handles are kept as the client library's unsigned int handles");

// A little-endian integer of an info answer.
std::uint64_t InfoInteger(const char* bytes, int length) {
  std::uint64_t value = 0;
  for (int i = length; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// One info item asked of the server through `ask` (isc_transaction_info or isc_database_info on
// its handle): the answer, beginning with the item; `missing` as the error when it is not there.
template <typename Ask>
std::vector<char> InfoAnswer(char item, std::size_t size, const char* missing, Ask&& ask) {
  ISC_STATUS_ARRAY status;
  std::vector<char> answer(size);
  if (ask(status, &item, static_cast<short>(size), answer.data()))
    firebird::ThrowStatus(status, nullptr);
  // The server can answer with another code in place of the item, such as isc_info_error, and the
  // bytes after it would then be no value.
  if (answer[0] != item) throw EDatabaseError(missing);
  return answer;
}

// The number of the part's transaction on its database.
std::uint64_t TransactionNumber(isc_tr_handle* transaction) {
  const std::vector<char> answer =
      InfoAnswer(isc_info_tra_id, 32, "the server did not tell a transaction's number",
                 [&](ISC_STATUS* status, const char* item, short size, char* out) {
                   return isc_transaction_info(status, transaction, 1, item, size, out);
                 });
  // After the item byte come a 2-byte length and the number: 04 00 2A 00 00 00 reads as length 4,
  // number 42. More than 8 bytes would not fit the result.
  const int length = static_cast<int>(InfoInteger(answer.data() + 1, 2));
  return InfoInteger(answer.data() + 3, std::min(length, 8));
}

// The database's file name as its server reports it: after isc_info_db_id come its length
// (2 bytes), the count of names, then each name with its length.
std::string ServerFileName(isc_db_handle* attachment) {
  const std::vector<char> answer =
      InfoAnswer(isc_info_db_id, 1024, "the server did not name its database",
                 [&](ISC_STATUS* status, const char* item, short size, char* out) {
                   return isc_database_info(status, attachment, 1, item, size, out);
                 });
  // Byte 0 is the item, 1 and 2 the length, 3 the count, so the first name has its length at 4 and
  // its text from 5. Only that name is taken.
  const int length = static_cast<unsigned char>(answer[4]);
  return std::string(answer.data() + 5, static_cast<std::size_t>(length));
}

// Rolls the transaction back, then raises the error of the status vector.
[[noreturn]] void Fail(TwoPhaseTransaction& transaction, const ISC_STATUS* status) {
  try {
    firebird::ThrowStatus(status, nullptr);
  } catch (...) {
    transaction.Rollback();  // with a status vector of its own: the error is taken before
    throw;
  }
}

}  // namespace

template <typename Work>
auto TwoPhaseTransaction::UnderDeadline(Work&& work) -> decltype(work()) {
  // The deadline is given the attachments of all parts, whichever of them the work calls.
  std::vector<firebird::Attachment*> attachments;
  for (const Part& part : parts_) attachments.push_back(part.Attached);
  return firebird::UnderDeadline(attachments, work);
}

template <typename Work>
auto TwoPhaseTransaction::OnPart(std::size_t part, FailedStep step, Work&& work)
    -> decltype(work()) {
  try {
    return work();
  } catch (EDatabaseError& error) {
    // Locate changes the caught object itself, and the bare throw passes that same object on, so a
    // derived type such as ERowsLocked survives. A place noted further down is kept.
    error.Locate(step, PartLocation(part));
    throw;
  }
}

std::string TwoPhaseTransaction::PartLocation(std::size_t part) const {
  // While the constructor still collects the locations, the failing part has no entry yet; its
  // attachment then supplies the name.
  if (part < description_.Parts.size()) return description_.Parts[part].Location;
  return parts_.at(part).Attached->Database();
}

TwoPhaseTransaction::TwoPhaseTransaction(const std::vector<ISqlSession*>& sessions,
                                         const std::vector<std::string>& locations) {
  for (ISqlSession* session : sessions) {
    firebird::Attachment& attachment = AttachmentOf(*session);
    if (attachment.Abandoned())
      throw EDatabaseError(attachment.Database() + ": the attachment was abandoned");
    parts_.push_back({session, &attachment});
  }
  description_.HostSite = HostSite();
  // All locations are gathered before the first transaction starts, so a failure here leaves
  // nothing to roll back. The numbers stay 0 until Prepare asks for them.
  for (std::size_t i = 0; i < parts_.size(); ++i)
    OnPart(i, FailedStep::Starting, [&] {
      UnderDeadline([&] {
        description_.Parts.push_back(
            {i < locations.size() ? locations[i] : ServerFileName(parts_[i].Attached->Handle()),
             0});
      });
    });
  // Writing, waiting for a held row at most the lock time-out: a row left by a transaction in
  // limbo then fails the statement instead of holding the window.
  const std::string parameters = firebird::TransactionParameters(true, kLockTimeoutSeconds);
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    Part& part = parts_[i];
    OnPart(i, FailedStep::Starting, [&] {
      UnderDeadline([&] {
        ISC_STATUS_ARRAY status;
        if (isc_start_transaction(status, &part.Handle, 1, part.Attached->Handle(),
                                  static_cast<unsigned short>(parameters.size()),
                                  parameters.data()))
          Fail(*this, status);
      });
    });
  }
}

TwoPhaseTransaction::~TwoPhaseTransaction() {
  // Parts that are all prepared are not undone but left to recovery. In the other states Rollback
  // ends what is open, and does nothing once the transaction has ended.
  if (state_ == State::Prepared)
    Release();
  else
    Rollback();
}

long long TwoPhaseTransaction::Execute(ISqlSession& session, const Statement& statement) {
  // Matched by the session's address: a fresh session of the same connection is not a part and is
  // refused.
  auto part = std::find_if(parts_.begin(), parts_.end(),
                           [&](const Part& item) { return item.Session == &session; });
  if (part == parts_.end()) throw EDatabaseError("the session is not part of the transaction");
  if (state_ != State::Open) throw EDatabaseError("the transaction takes no more statements");
  long long changed = 0;
  try {
    changed = OnPart(static_cast<std::size_t>(part - parts_.begin()), FailedStep::Executing, [&] {
      return UnderDeadline([&] {
        firebird::PreparedStatement command(part->Attached->Handle(), &part->Handle, statement.Sql,
                                            nullptr);
        return command.Execute(&part->Handle, statement.Params);
      });
    });
  } catch (...) {
    // One failed statement ends the whole transaction on all databases; a later Execute is then
    // refused by the state check.
    Rollback();
    throw;
  }
  Notify(Step::Executed, ++statements_);
  return changed;
}

void TwoPhaseTransaction::Prepare() {
  if (state_ == State::Ended) throw EDatabaseError("the transaction has ended");
  if (state_ == State::Prepared) return;
  try {
    // All numbers are fetched before the first part is prepared, because the description stored
    // with each part lists every part.
    for (std::size_t i = 0; i < parts_.size(); ++i)
      OnPart(i, FailedStep::Preparing, [&] {
        UnderDeadline([&] { description_.Parts[i].Id = TransactionNumber(&parts_[i].Handle); });
      });
  } catch (...) {
    Rollback();
    throw;
  }
  // Encode refuses a location over 255 bytes. Nothing is prepared at that point and the state is
  // still Open, so the destructor rolls back.
  const std::string bytes = description_.Encode();
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    OnPart(i, FailedStep::Preparing, [&] {
      UnderDeadline([&] {
        ISC_STATUS_ARRAY status;
        // When a later part fails, Fail also rolls back the parts prepared before it, which is
        // still possible because none has committed.
        if (isc_prepare_transaction2(status, &parts_[i].Handle,
                                     static_cast<unsigned short>(bytes.size()),
                                     reinterpret_cast<const ISC_UCHAR*>(bytes.data())))
          Fail(*this, status);
      });
    });
    Notify(Step::Prepared, static_cast<int>(i) + 1);
  }
  // Set only after the last part; before that the destructor would choose rollback.
  state_ = State::Prepared;
}

void TwoPhaseTransaction::Commit() {
  // Does nothing when the caller has already prepared.
  Prepare();
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    Part& part = parts_[i];
    ISC_STATUS_ARRAY status;
    // Each try ends within the call time-out (the watchdog abandons a silent attachment, which
    // fails the call). A commit that failed on an attachment that still answers is tried once
    // more.
    auto tryCommit = [&] {
      return UnderDeadline([&] { return isc_commit_transaction(status, &part.Handle); });
    };
    // True when the part could not be committed: the first try failed and either the session is
    // gone or the second try failed too. `status` then holds the error of the last try.
    if (tryCommit() && (!part.Session->Connected() || tryCommit())) {
      std::string reason;
      try {
        firebird::ThrowStatus(status, nullptr);
      } catch (const EDatabaseError& error) {
        reason = error.what();
      }
      // Even for the first part a rollback is ruled out, since a commit whose answer was lost may
      // have taken effect. The parts not yet committed stay prepared, so that recovery can bring
      // them to the same end.
      Release();
      ECommitInDoubt inDoubt(reason);
      inDoubt.Locate(FailedStep::Committing, PartLocation(i));
      throw inDoubt;
    }
    // Marks the part as settled, so a Release after a later part's failure passes over it.
    part.Handle = 0;
    Notify(Step::Committed, static_cast<int>(i) + 1);
  }
  state_ = State::Ended;
}

// Called from the destructor and while other errors are on their way up, so no error may leave it;
// one part's failure does not keep the next from being rolled back.
void TwoPhaseTransaction::Rollback() noexcept {
  if (state_ == State::Ended) return;
  for (Part& part : parts_) {
    if (!part.Handle) continue;
    ISC_STATUS_ARRAY status;
    // A part on an attachment that is gone cannot be reached; its server undoes it by itself,
    // or, once prepared, recovery does.
    try {
      UnderDeadline([&] {
        // If the rollback fails, the client's handle is dropped without deciding the transaction.
        if (isc_rollback_transaction(status, &part.Handle))
          fb_disconnect_transaction(status, &part.Handle);
      });
    } catch (const EDatabaseError&) {
      // past the deadline: the attachment was abandoned with the part
    }
    part.Handle = 0;
  }
  state_ = State::Ended;
}

void TwoPhaseTransaction::Release() noexcept {
  // Skips the parts already committed, whose handles are 0.
  for (Part& part : parts_)
    if (part.Handle) LeavePrepared(*part.Attached, &part.Handle);
  state_ = State::Ended;
}

void TwoPhaseTransaction::Notify(Step step, int count) {
  if (OnStep) OnStep(step, count);
}

void ExecuteInOneTransaction(const std::vector<TransactionStep>& statements) {
  std::vector<TSQLConnection*> connections;
  // Each connection is taken once, in the order of first use, which becomes the order of preparing
  // and committing: statements on A, B, A give the two parts A and B.
  for (const TransactionStep& step : statements)
    if (std::find(connections.begin(), connections.end(), &step.Query->Connection()) ==
        connections.end())
      connections.push_back(&step.Query->Connection());
  try {
    std::vector<ISqlSession*> sessions;
    std::vector<std::string> locations;
    for (TSQLConnection* connection : connections) {
      // Added before the session is opened, because the handler below reads the location back from
      // the end of the list.
      locations.push_back(connection->Params.Value("Database"));
      try {
        sessions.push_back(&connection->Session());
      } catch (EDatabaseError& error) {
        error.Locate(FailedStep::Connecting, locations.back());
        throw;
      }
    }
    // Declared inside the try block: on an error its destructor rolls back or releases before a
    // handler closes the connections, so the sessions it points to still exist.
    TwoPhaseTransaction transaction(sessions, locations);
    for (const TransactionStep& step : statements) {
      const long long changed =
          transaction.Execute(step.Query->Connection().Session(), step.Command);
      // With 1 row expected and 0 changed, this throws before Commit, and the statements already
      // run on all databases are undone.
      if (step.RowsToChange && changed != *step.RowsToChange)
        throw ERowChanged("the rows changed since they were loaded: " + std::to_string(changed) +
                          " rows to write instead of " + std::to_string(*step.RowsToChange));
    }
    transaction.Commit();
  } catch (const ECommitInDoubt&) {
    // Release has abandoned the attachments of the undecided parts. All connections are closed,
    // and the next statement on each opens a fresh session.
    for (TSQLConnection* connection : connections) connection->Close();
    throw;
  } catch (const EDatabaseError&) {
    // After other errors, sessions that still answer are kept and only the lost ones are let go.
    for (TSQLConnection* connection : connections) connection->CloseIfGone();
    throw;
  }
}

void LeavePrepared(firebird::Attachment& attachment, unsigned int* transaction) noexcept {
  // The attachment is given up first, then the handle. Neither a commit nor a rollback is sent, so
  // a prepared transaction stays in limbo on its server, and the caller's handle becomes 0.
  attachment.Abandon();
  ISC_STATUS_ARRAY status;
  fb_disconnect_transaction(status, transaction);
  *transaction = 0;
}

}  // namespace db
