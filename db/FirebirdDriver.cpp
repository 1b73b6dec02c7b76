#include "db/FirebirdDriver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "db/FirebirdAttachment.h"
#include "db/FirebirdStatement.h"

namespace db {
namespace {

// A driver message with every occurrence of the password masked: the client library may quote
// parts of what it was given in its messages.
std::string Masked(std::string message, const std::string& password) {
  if (password.empty()) return message;
  for (auto at = message.find(password); at != std::string::npos; at = message.find(password, at))
    message.replace(at, password.size(), "********");
  return message;
}

// Whether a statement reads the monitoring tables: Firebird takes their snapshot once per
// transaction and keeps it until the transaction ends, so such a statement gets a transaction of
// its own to see the attachments and transactions as they are now.
bool ReadsMonitoring(const std::string& sql) { return sql.find("MON$") != std::string::npos; }

class FirebirdSession : public ISqlSession {
 public:
  FirebirdSession(const ParamList& params, const NetTimeouts& timeouts)
      : password_(params.Value("Password")),
        attachment_(params.Value("Database"), params.Value("User_Name"), password_, timeouts,
                    mask_),
        statements_(Attachment(), mask_, [this] { return attachment_.Abandoned(); }) {}

  // Nothing more is asked of an abandoned attachment: its statements and transaction are let go
  // with it.
  ~FirebirdSession() override {
    if (attachment_.Abandoned()) {
      statements_.Forget();
      return;
    }
    try {
      Guarded([&] {
        statements_.Clear();
        RollBack(reads_);
        return 0;
      });
    } catch (const EDatabaseError&) {
      statements_.Forget();
    }
  }

  // Reads run in the attachment's kept transaction, started at the first read and kept open:
  // no start and no commit per query.
  RowSet Query(const Statement& statement) override {
    if (ReadsMonitoring(statement.Sql))
      return Committed(ReadOnly(), statement, &firebird::PreparedStatement::Query);
    return Reading([&] { return Run(reads_, statement, &firebird::PreparedStatement::Query); });
  }

  // A count without parameters costs one round trip: prepared, run and fetched at once, with the
  // tables' stamp read along.
  long long Count(const Statement& statement) override {
    if (!statement.Params.empty() || ReadsMonitoring(statement.Sql))
      return ISqlSession::Count(statement);
    return Reading([&] {
      firebird::StampedCount counted =
          firebird::CountWithSchemaStamp(Attachment(), &reads_, statement.Sql, mask_);
      TakeStamp(std::move(counted.Stamp));
      return counted.Count;
    });
  }

  long long Execute(const Statement& statement) override {
    return Committed(Writing(), statement, &firebird::PreparedStatement::Execute);
  }

  // Asks the server, within the call time-out, unless the attachment was abandoned.
  bool Connected() override {
    if (attachment_.Abandoned()) return false;
    try {
      Guarded([&] {
        const char item[] = {isc_info_attachment_id};
        char answer[32];
        if (isc_database_info(status_, Attachment(), sizeof item, item, sizeof answer, answer))
          firebird::ThrowStatus(status_, mask_);
        return 0;
      });
      return true;
    } catch (const EDatabaseError&) {
      return false;
    }
  }

  // Given up because the server did not answer in time (not because it ended the attachment).
  bool Abandoned() override { return attachment_.Abandoned() && !lost_; }
  // The attachment's abort (firebird::Attachment::Abandon), safe from any thread.
  void Abandon() noexcept override { attachment_.Abandon(); }

  // The attachment's handle, for work over several attachments at once.
  isc_db_handle* Attachment() { return attachment_.Handle(); }
  firebird::Attachment& Attached() { return attachment_; }

  // The first read of a group first makes sure that the statements kept from before still see
  // the tables as they are now.
  void BeginReads() override {
    if (readScopes_++ == 0) groupChecked_ = false;
  }

  void EndReads() override {
    if (readScopes_ > 0) --readScopes_;
  }

 private:
  static const std::string& ReadOnly() {
    static const std::string parameters = firebird::TransactionParameters(false);
    return parameters;
  }
  static const std::string& Writing() {
    static const std::string parameters = firebird::TransactionParameters(true);
    return parameters;
  }

  void Start(isc_tr_handle& transaction, const std::string& parameters) {
    if (isc_start_transaction(status_, &transaction, 1, Attachment(),
                              static_cast<unsigned short>(parameters.size()), parameters.data()))
      firebird::ThrowStatus(status_, mask_);
  }

  // Lets the transaction go: rolled back, or without a call once the attachment was abandoned.
  void RollBack(isc_tr_handle& transaction) noexcept {
    if (!transaction) return;
    ISC_STATUS_ARRAY ignored;
    // The statement's own error is the one to report; a transaction of a lost attachment
    // cannot be rolled back and is let go.
    if (attachment_.Abandoned() || isc_rollback_transaction(ignored, &transaction)) transaction = 0;
  }

  // In a catch block, for the transaction of the statement that failed: rolled back, unless the
  // error says the attachment is gone. A rollback sent to an attachment the server is shutting
  // down can go unanswered until the call time-out.
  void EndAfterFailure(isc_tr_handle& transaction) noexcept {
    try {
      throw;
    } catch (const EConnectionLost&) {
      Lose();
    } catch (...) {
    }
    RollBack(transaction);
  }

  // The server ended the attachment: its connection is closed from this side too, and nothing
  // more is asked on it. The next command attaches afresh. A connection the call's deadline
  // closed fails with the same errors; it stays a silent server's.
  void Lose() noexcept {
    if (attachment_.Abandoned()) return;
    lost_ = true;
    attachment_.Abandon();
  }

  // Runs the work, calls on the kept transaction (started first when there is none).
  template <typename Work>
  auto Reading(Work&& work) -> decltype(work()) {
    return Guarded([&] {
      try {
        if (!reads_) Start(reads_, ReadOnly());
        if (!groupChecked_) CheckSchema();
        return work();
      } catch (...) {
        EndAfterFailure(reads_);  // the next read starts a new one
        throw;
      }
    });
  }

  // At the first read of a group. Statements prepared in the group see the tables as they are
  // then; kept ones are checked against the stamp. The stamp read here or with a count (before
  // any prepare, when nothing is kept) is the one the next check compares with.
  void CheckSchema() {
    if (!statements_.Empty() || schemaStamp_.empty())
      TakeStamp(firebird::SchemaStamp(Attachment(), &reads_, mask_));
    groupChecked_ = true;
  }

  // Every kept statement was prepared before the stamp was read: when the tables changed since
  // the stamp before, they are prepared again at their next use.
  void TakeStamp(std::string stamp) {
    if (stamp == schemaStamp_) return;
    statements_.Clear();
    schemaStamp_ = std::move(stamp);
  }

  template <typename Result>
  Result Run(isc_tr_handle& transaction, const Statement& statement,
             Result (firebird::PreparedStatement::*work)(isc_tr_handle*,
                                                         const std::vector<TParam>&)) {
    return statements_.Run(&transaction, statement.Sql, [&](firebird::PreparedStatement& prepared) {
      return (prepared.*work)(&transaction, statement.Params);
    });
  }

  // One statement in a transaction of its own, committed right after it ran; a failed one is
  // rolled back.
  template <typename Result>
  Result Committed(const std::string& parameters, const Statement& statement,
                   Result (firebird::PreparedStatement::*work)(isc_tr_handle*,
                                                               const std::vector<TParam>&)) {
    return Guarded([&] {
      isc_tr_handle transaction = 0;
      Start(transaction, parameters);
      try {
        Result result = Run(transaction, statement, work);
        if (isc_commit_transaction(status_, &transaction)) firebird::ThrowStatus(status_, mask_);
        return result;
      } catch (...) {
        EndAfterFailure(transaction);
        throw;
      }
    });
  }

  // Runs the work, calls on the attachment, within the call time-out, and turns every error into
  // EDatabaseError with the password masked. Nothing is sent on an abandoned attachment.
  template <typename Work>
  auto Guarded(Work&& work) -> decltype(work()) {
    if (attachment_.Abandoned())
      throw EDatabaseError(attachment_.Database() +
                           ": the attachment was abandoned; the next command attaches afresh");
    try {
      return firebird::UnderDeadline({&attachment_}, work);
    } catch (const EConnectionLost&) {
      Lose();
      throw;
    } catch (const EDatabaseError&) {
      throw;
    } catch (const std::exception& error) {
      throw EDatabaseError(mask_(error.what()));
    }
  }

  std::string password_;
  firebird::PreparedStatement::Masker mask_ = [this](std::string message) {
    return Masked(std::move(message), password_);
  };
  firebird::Attachment attachment_;
  firebird::StatementCache statements_;
  ISC_STATUS_ARRAY status_{};
  // The kept read-only, read-committed transaction of every read (see FirebirdDriver).
  isc_tr_handle reads_ = 0;
  int readScopes_ = 0;
  std::string schemaStamp_;  // the last one read; empty before the first
  bool groupChecked_ = true;
  bool lost_ = false;  // the server ended the attachment (see Lose)
};

}  // namespace

std::unique_ptr<ISqlSession> FirebirdDriver::Connect(const ParamList& params) {
  return std::make_unique<FirebirdSession>(params, timeouts_);
}

ClientLibraryEnd::~ClientLibraryEnd() {
  firebird::EndClientLibrary(kBound);
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

firebird::Attachment& AttachmentOf(ISqlSession& session) {
  auto* firebird = dynamic_cast<FirebirdSession*>(&session);
  if (!firebird) throw EDatabaseError("the session is not one of the Firebird driver");
  return firebird->Attached();
}

}  // namespace db
