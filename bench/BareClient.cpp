/*
 * Runs statements on a Firebird attachment through the C API, checks that a terminal answers
 * before giving out its address, and opens a sale window set up on test databases. BareSession
 * keeps one transaction for reading and a cache of prepared statements, which a changed schema
 * stamp empties; Execute uses a transaction of its own. Failed API calls are thrown through Check,
 * except while cleaning up, where the status is ignored. BareTerminalReach reads a terminal's row
 * through such a session and reports an unknown or silent terminal as text.
 */
#include "bench/BareClient.h"

#include <QApplication>
#include <QTest>

#include <stdexcept>

#include "app/FormServices.h"
#include "db/Catalogue.h"
#include "db/ConnectionProfile.h"
#include "db/FirebirdAttachment.h"
#include "db/FirebirdStatement.h"
#include "tests/support/ScriptedSpooler.h"

namespace bench {
namespace {

// `failed` is the return value of an isc_ call: zero for success, otherwise an error whose details
// the call has left in `status`.
void Check(const ISC_STATUS* status, ISC_STATUS failed) {
  if (failed) db::firebird::ThrowStatus(status, nullptr);
}

}  // namespace

BareSession::BareSession(const std::string& database, const std::string& user,
                         const std::string& password) {
  // The parameter block is a version byte, then for each item its code, one length byte and the
  // value: a user ABC adds the code, 3 and the three letters. Character set NONE has the server
  // send text bytes unconverted.
  std::string parameters(1, static_cast<char>(isc_dpb_version1));
  for (const auto& [item, value] : {std::pair<char, std::string>{isc_dpb_user_name, user},
                                    {isc_dpb_password, password},
                                    {isc_dpb_lc_ctype, "NONE"}}) {
    parameters += item;
    parameters += static_cast<char>(value.size());
    parameters += value;
  }
  ISC_STATUS_ARRAY status;
  // Length 0 means the path ends at its null character. If attaching fails the constructor throws,
  // so the destructor does not run and nothing is detached.
  Check(status, isc_attach_database(status, 0, database.c_str(), &handle_,
                                    static_cast<short>(parameters.size()), parameters.data()));
}

BareSession::~BareSession() {
  ISC_STATUS_ARRAY status;
  // The order matters: the statements were prepared on this attachment and go first, and Firebird
  // refuses to detach while a transaction is open.
  prepared_.clear();
  if (reads_) isc_rollback_transaction(status, &reads_);
  isc_detach_database(status, &handle_);
}

isc_tr_handle* BareSession::Reads() {
  // Started at the first read and then shared by later ones until the destructor rolls it back.
  if (!reads_) {
    const std::string parameters = db::firebird::TransactionParameters(false);
    ISC_STATUS_ARRAY status;
    Check(status,
          isc_start_transaction(status, &reads_, 1, &handle_,
                                static_cast<unsigned short>(parameters.size()), parameters.data()));
  }
  return &reads_;
}

TextRows BareSession::FetchAll(const db::Statement& statement) {
  // The key is the SQL text alone, so calls differing only in parameters share a statement. If
  // preparing throws, the entry stays null and the next call prepares again.
  std::unique_ptr<db::firebird::PreparedStatement>& prepared = prepared_[statement.Sql];
  if (!prepared)
    prepared = std::make_unique<db::firebird::PreparedStatement>(&handle_, Reads(), statement.Sql,
                                                                 nullptr);
  const db::RowSet rows = prepared->Query(Reads(), statement.Params);
  TextRows result;
  for (const db::TFieldDef& field : rows.Fields) result.Names.push_back(field.Name);
  for (const std::vector<db::Cell>& cells : rows.Rows) {
    std::vector<std::string>& texts = result.Rows.emplace_back();
    for (const db::Cell& cell : cells) texts.push_back(cell.Text);
  }
  return result;
}

void BareSession::CheckSchema() {
  // With a stamp known and nothing prepared, no statement can be out of date, so the query is
  // saved.
  if (!prepared_.empty() || schemaStamp_.empty())
    TakeStamp(db::firebird::SchemaStamp(&handle_, Reads(), nullptr));
}

long long BareSession::Count(const std::string& sql) {
  // The stamp arrives together with the count, so counting also checks the schema, without a call
  // of CheckSchema.
  db::firebird::StampedCount counted =
      db::firebird::CountWithSchemaStamp(&handle_, Reads(), sql, nullptr);
  TakeStamp(std::move(counted.Stamp));
  return counted.Count;
}

void BareSession::TakeStamp(std::string stamp) {
  if (stamp == schemaStamp_) return;
  // Statements prepared under the former stamp are dropped; FetchAll prepares them anew when next
  // asked.
  prepared_.clear();
  schemaStamp_ = std::move(stamp);
}

void BareSession::Execute(const db::Statement& statement) {
  const std::string parameters = db::firebird::TransactionParameters(true);
  ISC_STATUS_ARRAY status;
  isc_tr_handle transaction = 0;
  Check(status,
        isc_start_transaction(status, &transaction, 1, &handle_,
                              static_cast<unsigned short>(parameters.size()), parameters.data()));
  try {
    // Declared inside the try, so on an error the statement is gone before the handler rolls back.
    // A failed commit ends in that rollback too.
    db::firebird::PreparedStatement prepared(&handle_, &transaction, statement.Sql, nullptr);
    prepared.Execute(&transaction, statement.Params);
    Check(status, isc_commit_transaction(status, &transaction));
  } catch (...) {
    isc_rollback_transaction(status, &transaction);
    throw;
  }
}

const char* const kLimboCount =
    "SELECT COUNT(*) FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_STATE = 1";

// The name must match exactly, and the first such column wins. An unknown name or a row out of
// range throws.
const std::string& TextRows::Value(std::size_t row, const std::string& name) const {
  for (std::size_t column = 0; column < Names.size(); ++column)
    if (Names[column] == name) return Rows.at(row).at(column);
  throw std::runtime_error("no column " + name);
}

BareTerminalReach::BareTerminalReach() {
  // The callback holds `this`, so the object must stay where it was built while echo_ can call it.
  echo_.OnReply = [this](const platform::TReplyStatus& status) { lastReply_ = status; };
}

std::string BareTerminalReach::Address(BareSession& central, const std::string& terminal,
                                       std::string& fault) {
  const TextRows terminals = central.FetchAll(db::catalogue::TerminalByNumber(terminal));
  if (terminals.Rows.empty()) {
    fault = "terminal not found";
    return {};
  }
  const std::string address = terminals.Value(0, "MCH_IP");
  // An empty fault means success; otherwise the address returned is empty and `fault` says why.
  fault = CheckEchoes(address);
  return fault.empty() ? address : std::string();
}

std::string BareTerminalReach::CheckEchoes(const std::string& address) {
  echo_.Host = address;
  echo_.ReceiveTimeout = 1000;
  for (int echo = 0; echo < 4; ++echo) {
    echo_.Ping();
    // Relies on OnReply having stored this ping's status by the time Ping returns. The first echo
    // that fails ends the check, so success takes four answers.
    if (lastReply_.ReplyStatusType != platform::TReplyStatusType::Echo) return "echo not answered";
  }
  return {};
}

BenchWindow MakeBenchWindow(testing_support::FirebirdFixture& databases,
                            const std::string& terminalPath,
                            std::shared_ptr<testing_support::ScriptedDialogs> dialogs,
                            const std::function<void(app::FormServices&)>& adjust) {
  const std::string dir = databases.Dir();
  databases.WriteSettingsFiles(dir);
  app::FormServices services = app::RealServices();
  services.Spooler = testing_support::PrinterListSpooler({});
  services.Dialogs = std::move(dialogs);
  services.Desk.SettingsDir = dir;
  const std::string profileFile = dir + "/dbxconnections.ini";
  // The path is captured by value because the window may load a profile after this function has
  // returned.
  services.Desk.LoadProfile = [profileFile](const std::string& name) {
    return db::ReadConnectionProfile(profileFile, name);
  };
  // Runs after the defaults are set and before the window takes the services, so the caller can
  // replace any of them.
  if (adjust) adjust(services);
  app::SaleWindow window(std::move(services));
  window->show();
  QApplication::setActiveWindow(window.get());
  if (!QTest::qWaitForWindowActive(window.get()))
    throw std::runtime_error("the window did not become active");
  BenchWindow bench(std::move(window));
  bench->Ed_LOC->SetText(terminalPath);
  return bench;
}

// Reaches the terminal's database over loopback with the central database's user name and the
// fixture's password.
TerminalKeeper::TerminalKeeper(testing_support::FirebirdFixture& databases,
                               const std::string& terminalPath)
    : session_("127.0.0.1:" + terminalPath,
               databases.Params(testing_support::SampleDb::Central).Value("User_Name"),
               databases.Password()) {}

}  // namespace bench
