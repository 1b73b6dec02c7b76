#include "db/FirebirdDriver.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include "db/FirebirdStatement.h"

namespace db {
namespace {

// A driver message with every occurrence of the password masked: the client library and
// SOCI may quote parts of the connection string in their messages.
std::string Masked(std::string message, const std::string& password) {
  if (password.empty()) return message;
  for (auto at = message.find(password); at != std::string::npos; at = message.find(password, at))
    message.replace(at, password.size(), "********");
  return message;
}

// One key="value" item of SOCI's Firebird connection string. That string cannot carry a
// double quote inside a quoted value, so such a value is refused (without showing it).
std::string ConnectItem(const char* key, const char* paramName, const std::string& value) {
  if (value.find('"') != std::string::npos)
    throw EDatabaseError(std::string(paramName) +
                         ": a double quote cannot be passed to the Firebird client");
  return std::string(key) + "=\"" + value + "\" ";
}

class FirebirdSession : public ISqlSession {
 public:
  explicit FirebirdSession(const ParamList& params) : password_(params.Value("Password")) {
    std::string connect = ConnectItem("service", "Database", params.Value("Database"));
    if (params.Has("User_Name"))
      connect += ConnectItem("user", "User_Name", params.Value("User_Name"));
    if (params.Has("Password")) connect += ConnectItem("password", "Password", password_);
    Guarded([&] {
      sql_.open(soci::firebird, connect);
      return 0;
    });
    statements_.emplace(Attachment(), mask_);
  }

  ~FirebirdSession() override {
    if (statements_) statements_->Clear();
    RollBack(reads_);
  }

  RowSet Query(const Statement& statement) override {
    if (readScopes_ > 0) {
      return Guarded([&] {
        if (!reads_) Start(reads_, kReadOnly, sizeof kReadOnly);
        try {
          return Run(reads_, statement, &firebird::TPreparedStatement::Query);
        } catch (...) {
          RollBack(reads_);  // a later query of the scope starts a new transaction
          throw;
        }
      });
    }
    return Committed(kReadOnly, sizeof kReadOnly, statement, &firebird::TPreparedStatement::Query);
  }

  long long Execute(const Statement& statement) override {
    return Committed(kReadWrite, sizeof kReadWrite, statement,
                     &firebird::TPreparedStatement::Execute);
  }

  bool Connected() override { return sql_.is_connected(); }

  // The attachment's handle, for work over several attachments at once.
  isc_db_handle* Attachment() { return firebird::AttachmentHandle(sql_); }

  void BeginReads() override { ++readScopes_; }

  // The statements of the group are let go with it, so that every group prepares against the
  // tables as they are then (they may have been altered while the session was kept).
  void EndReads() override {
    if (readScopes_ == 0 || --readScopes_ > 0) return;
    if (statements_) statements_->Clear();
    if (!reads_) return;
    // Only read, so a commit that fails loses nothing: the transaction is let go either way.
    if (isc_commit_transaction(status_, &reads_)) RollBack(reads_);
  }

 private:
  // Read committed as the terminal profile asks (TransIsolation ReadCommited, WaitOnLocks),
  // so every transaction reads what was committed before each of its statements.
  static constexpr char kReadOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_wait};
  static constexpr char kReadWrite[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_wait};

  void Start(isc_tr_handle& transaction, const char* tpb, std::size_t size) {
    if (isc_start_transaction(status_, &transaction, 1, Attachment(),
                              static_cast<unsigned short>(size), tpb))
      firebird::ThrowStatus(status_, mask_);
  }

  void RollBack(isc_tr_handle& transaction) noexcept {
    if (!transaction) return;
    ISC_STATUS_ARRAY ignored;
    // The statement's own error is the one to report; a transaction of a lost attachment
    // cannot be rolled back and is let go.
    if (isc_rollback_transaction(ignored, &transaction)) transaction = 0;
  }

  template <typename Result>
  Result Run(isc_tr_handle& transaction, const Statement& statement,
             Result (firebird::TPreparedStatement::*work)(isc_tr_handle*,
                                                          const std::vector<TParam>&)) {
    return statements_->Run(&transaction, statement.Sql,
                            [&](firebird::TPreparedStatement& prepared) {
                              return (prepared.*work)(&transaction, statement.Params);
                            });
  }

  // One statement in a transaction of its own, committed right after it ran; a failed one is
  // rolled back.
  template <typename Result>
  Result Committed(const char* tpb, std::size_t size, const Statement& statement,
                   Result (firebird::TPreparedStatement::*work)(isc_tr_handle*,
                                                                const std::vector<TParam>&)) {
    return Guarded([&] {
      isc_tr_handle transaction = 0;
      Start(transaction, tpb, size);
      try {
        Result result = Run(transaction, statement, work);
        if (isc_commit_transaction(status_, &transaction)) firebird::ThrowStatus(status_, mask_);
        return result;
      } catch (...) {
        RollBack(transaction);
        throw;
      }
    });
  }

  // Runs the work and turns every error into EDatabaseError with the password masked.
  template <typename Work>
  auto Guarded(Work&& work) -> decltype(work()) {
    try {
      return work();
    } catch (const EDatabaseError&) {
      throw;
    } catch (const std::exception& error) {
      throw EDatabaseError(mask_(error.what()));
    }
  }

  std::string password_;
  firebird::TPreparedStatement::Masker mask_ = [this](std::string message) {
    return Masked(std::move(message), password_);
  };
  soci::session sql_;
  std::optional<firebird::TStatementCache> statements_;
  ISC_STATUS_ARRAY status_{};
  isc_tr_handle reads_ = 0;
  int readScopes_ = 0;
};

}  // namespace

std::unique_ptr<ISqlSession> FirebirdDriver::Connect(const ParamList& params) {
  return std::make_unique<FirebirdSession>(params);
}

unsigned int* FirebirdAttachment(ISqlSession& session) {
  auto* firebird = dynamic_cast<FirebirdSession*>(&session);
  if (!firebird) throw EDatabaseError("the session is not one of the Firebird driver");
  return firebird->Attachment();
}

}  // namespace db
