#include "db/TwoPhaseTransaction.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <type_traits>

#include "db/FirebirdDriver.h"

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

const unsigned short kDialect = 3;

// One attachment of isc_start_multiple with its transaction parameters, laid out as the client
// library reads it.
struct TransactionBlock {
  isc_db_handle* Attachment;
  int ParametersLength;
  const char* Parameters;
};

// Errors that mean a row is held by another transaction, in limbo or still running.
bool RowsLocked(const ISC_STATUS* status) {
  for (const ISC_STATUS* item = status; *item != isc_arg_end; item += 2) {
    if (*item == isc_arg_cstring) ++item;  // kind, length, text
    if (item[0] != isc_arg_gds) continue;
    switch (item[1]) {
      case isc_rec_in_limbo:
      case isc_trainlim:
      case isc_deadlock:
      case isc_update_conflict:
      case isc_lock_conflict:
      case isc_lock_timeout:
        return true;
      default:
        break;
    }
  }
  return false;
}

// The server's messages of a status vector, one a line.
std::string Message(const ISC_STATUS* status) {
  std::string text;
  char line[1024];
  const ISC_STATUS* next = status;
  while (fb_interpret(line, sizeof line, &next) > 0) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text.empty() ? "Firebird error " + std::to_string(status[1]) : text;
}

[[noreturn]] void Raise(const ISC_STATUS* status) {
  if (RowsLocked(status)) throw ERowsLocked(Message(status));
  throw EDatabaseError(Message(status));
}

bool NameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The statement with every ":NAME" outside quotes turned into the client library's "?", and the
// names in the order of their places.
struct Positional {
  std::string Sql;
  std::vector<std::string> Names;
};

Positional ToPositional(const std::string& sql) {
  Positional result;
  char quote = 0;
  for (std::size_t at = 0; at < sql.size(); ++at) {
    const char c = sql[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ':' && at + 1 < sql.size() && NameCharacter(sql[at + 1])) {
      std::size_t end = at + 1;
      while (end < sql.size() && NameCharacter(sql[end])) ++end;
      result.Names.push_back(sql.substr(at + 1, end - at - 1));
      result.Sql += '?';
      at = end - 1;
      continue;
    }
    result.Sql += c;
  }
  return result;
}

const TParam& ParamNamed(const TStatement& statement, const std::string& name) {
  auto found = std::find_if(statement.Params.begin(), statement.Params.end(),
                            [&](const TParam& param) { return param.Name == name; });
  if (found == statement.Params.end()) throw EDatabaseError("no value for the parameter :" + name);
  return *found;
}

// The input descriptor of a prepared statement, its values pointing into the statement's
// parameters, which outlive it.
class BoundParams {
 public:
  BoundParams(const TStatement& statement, const std::vector<std::string>& names)
      : buffer_(XSQLDA_LENGTH(std::max<std::size_t>(names.size(), 1))),
        nullFlags_(names.size(), 0) {
    Descriptor()->version = SQLDA_VERSION1;
    Descriptor()->sqln = static_cast<ISC_SHORT>(names.size());
    for (const std::string& name : names) params_.push_back(&ParamNamed(statement, name));
  }

  XSQLDA* Descriptor() { return reinterpret_cast<XSQLDA*>(buffer_.data()); }

  // Fills the descriptor the server described with the values: texts as texts (in the character
  // set the server expects for a text parameter), numbers as double precision.
  void Bind() {
    XSQLDA* descriptor = Descriptor();
    if (descriptor->sqld != descriptor->sqln)
      throw EDatabaseError("the statement has " + std::to_string(descriptor->sqld) +
                           " parameters, " + std::to_string(descriptor->sqln) + " named");
    for (std::size_t index = 0; index < params_.size(); ++index) {
      XSQLVAR& var = descriptor->sqlvar[index];
      const bool textParameter =
          (var.sqltype & ~1) == SQL_TEXT || (var.sqltype & ~1) == SQL_VARYING;
      var.sqlind = &nullFlags_[index];
      var.sqlscale = 0;
      if (const auto* text = std::get_if<std::string>(&params_[index]->Value)) {
        if (text->size() > 32767) throw EDatabaseError(":" + params_[index]->Name + " is too long");
        var.sqltype = SQL_TEXT + 1;
        if (!textParameter) var.sqlsubtype = 0;
        var.sqllen = static_cast<ISC_SHORT>(text->size());
        var.sqldata = const_cast<char*>(text->data());
      } else {
        var.sqltype = SQL_DOUBLE + 1;
        var.sqlsubtype = 0;
        var.sqllen = sizeof(double);
        var.sqldata =
            reinterpret_cast<char*>(const_cast<double*>(&std::get<double>(params_[index]->Value)));
      }
    }
  }

 private:
  std::vector<char> buffer_;
  std::vector<ISC_SHORT> nullFlags_;
  std::vector<const TParam*> params_;
};

// A statement handle of the client library, dropped at the end.
class StatementHandle {
 public:
  explicit StatementHandle(isc_db_handle* attachment) {
    ISC_STATUS_ARRAY status;
    if (isc_dsql_allocate_statement(status, attachment, &handle_)) Raise(status);
  }
  ~StatementHandle() {
    ISC_STATUS_ARRAY ignored;
    if (handle_) isc_dsql_free_statement(ignored, &handle_, DSQL_drop);
  }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  isc_stmt_handle* Handle() { return &handle_; }

 private:
  isc_stmt_handle handle_ = 0;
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
      Raise(status);
  }
  if (isc_start_multiple(status, &handle_, static_cast<short>(blocks.size()), blocks.data()))
    Raise(status);
}

TwoPhaseTransaction::~TwoPhaseTransaction() { Rollback(); }

void TwoPhaseTransaction::Execute(ISqlSession& session, const TStatement& statement) {
  auto attachment = std::find_if(attachments_.begin(), attachments_.end(),
                                 [&](const auto& item) { return item.first == &session; });
  if (attachment == attachments_.end())
    throw EDatabaseError("the session is not part of the transaction");
  if (!handle_ || prepared_) throw EDatabaseError("the transaction takes no more statements");
  try {
    const Positional positional = ToPositional(statement.Sql);
    BoundParams params(statement, positional.Names);
    StatementHandle command(attachment->second);
    ISC_STATUS_ARRAY status;
    if (isc_dsql_prepare(status, &handle_, command.Handle(), 0, positional.Sql.c_str(), kDialect,
                         nullptr))
      Fail(status);
    if (isc_dsql_describe_bind(status, command.Handle(), SQLDA_VERSION1, params.Descriptor()))
      Fail(status);
    params.Bind();
    if (isc_dsql_execute(status, &handle_, command.Handle(), SQLDA_VERSION1, params.Descriptor()))
      Fail(status);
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
  const auto* vector = static_cast<const ISC_STATUS*>(status);
  // The text is taken before the rollback, which writes its own status elsewhere.
  const bool locked = RowsLocked(vector);
  const std::string message = Message(vector);
  Rollback();
  if (locked) throw ERowsLocked(message);
  throw EDatabaseError(message);
}

void ExecuteInOneTransaction(const std::vector<std::pair<TSQLQuery*, TStatement>>& statements) {
  std::vector<TSQLConnection*> connections;
  for (const auto& [query, statement] : statements)
    if (std::find(connections.begin(), connections.end(), &query->Connection()) ==
        connections.end())
      connections.push_back(&query->Connection());
  try {
    std::vector<ISqlSession*> sessions;
    for (TSQLConnection* connection : connections) sessions.push_back(&connection->Session());
    TwoPhaseTransaction transaction(sessions);
    for (const auto& [query, statement] : statements)
      transaction.Execute(query->Connection().Session(), statement);
    transaction.Commit();
  } catch (const EDatabaseError&) {
    for (TSQLConnection* connection : connections) connection->CloseIfGone();
    throw;
  }
}

}  // namespace db
