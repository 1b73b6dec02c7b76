/*
 * Runs statements straight through SOCI and turns their rows into plain text, which callers look
 * up by column name. The terminal lookup uses the same fetch, ends the transaction of its read and
 * then pings the address it found. Apart from that, the code builds a shown and active window on
 * the fixture's settings, and opens a session that lives as long as its keeper. A missing column
 * or a window that stays inactive throws, while a missing or silent terminal is reported as text.
 */
#include "bench/BareSoci.h"

#include <QApplication>
#include <QTest>

#include <soci/firebird/soci-firebird.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "app/FormServices.h"
#include "db/Catalogue.h"
#include "db/ConnectionProfile.h"
#include "tests/support/ScriptedSpooler.h"

namespace bench {
namespace {

// A null becomes the empty text, so callers cannot tell it from an empty string.
std::string CellText(const soci::row& row, std::size_t column) {
  if (row.get_indicator(column) == soci::i_null) return {};
  switch (row.get_properties(column).get_data_type()) {
    case soci::dt_string:
      return row.get<std::string>(column);
    case soci::dt_integer:
      return std::to_string(row.get<int>(column));
    case soci::dt_long_long:
      return std::to_string(row.get<long long>(column));
    case soci::dt_unsigned_long_long:
      return std::to_string(row.get<unsigned long long>(column));
    case soci::dt_double: {
      // Fifteen significant digits show a decimal as it was entered: 0.1 gives "0.1", where 17
      // digits would give 0.10000000000000001.
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", row.get<double>(column));
      return text;
    }
    case soci::dt_date: {
      std::tm time = row.get<std::tm>(column);
      char text[32];
      std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &time);
      return text;
    }
    // Throwing keeps a type without a conversion here from passing for a null.
    default:
      throw std::runtime_error("unexpected column type of " +
                               row.get_properties(column).get_name());
  }
}

}  // namespace

// The connection string the Firebird driver forms from Database, User_Name and Password.
std::string ConnectString(const std::string& database, const std::string& user,
                          const std::string& password) {
  // The quotes keep a value with spaces in one piece; the service is the whole database text, host
  // included.
  return "service=\"" + database + "\" user=\"" + user + "\" password=\"" + password + "\" ";
}

// The first column of that name wins. Names are taken from the first row, so a result without rows
// throws "no column" for whatever name is asked; a row past the end throws from at().
const std::string& TextRows::Value(std::size_t row, const std::string& name) const {
  for (std::size_t column = 0; column < Names.size(); ++column)
    if (Names[column] == name) return Rows.at(row).at(column);
  throw std::runtime_error("no column " + name);
}

// Runs a catalogue statement (text parameters bound by name) and fetches every row as text.
TextRows FetchAll(soci::session& sql, const db::Statement& statement) {
  // Declared before the cursor, which keeps a reference to it and so must be destroyed first.
  soci::row row;
  soci::statement cursor(sql);
  cursor.exchange(soci::into(row));
  for (const db::TParam& param : statement.Params)
    cursor.exchange(soci::use(std::get<std::string>(param.Value), param.Name));
  cursor.alloc();
  cursor.prepare(statement.Sql);
  cursor.define_and_bind();
  TextRows result;
  // execute(true) already fetches the first row, so the body runs before fetch() is called; with
  // no rows it returns false and the result stays empty.
  for (bool more = cursor.execute(true); more; more = cursor.fetch()) {
    if (result.Names.empty())
      for (std::size_t column = 0; column < row.size(); ++column)
        result.Names.push_back(row.get_properties(column).get_name());
    std::vector<std::string>& texts = result.Rows.emplace_back();
    for (std::size_t column = 0; column < row.size(); ++column)
      texts.push_back(CellText(row, column));
  }
  return result;
}

BareTerminalReach::BareTerminalReach() {
  // The handler holds this object's address, so the object must stay where it was built.
  echo_.OnReply = [this](const platform::TReplyStatus& status) { lastReply_ = status; };
}

std::string BareTerminalReach::Address(soci::session& central, const std::string& terminal,
                                       std::string& fault) {
  const TextRows terminals = FetchAll(central, db::catalogue::TerminalByNumber(terminal));
  // The rows are already copied as text, so ending the transaction here loses nothing and leaves
  // none open during the echoes.
  central.commit();
  if (terminals.Rows.empty()) {
    fault = "terminal not found";
    return {};
  }
  const std::string address = terminals.Value(0, "MCH_IP");
  fault = CheckEchoes(address);
  return fault.empty() ? address : std::string();
}

std::string BareTerminalReach::CheckEchoes(const std::string& address) {
  echo_.Host = address;
  echo_.ReceiveTimeout = 1000;
  for (int echo = 0; echo < 4; ++echo) {
    echo_.Ping();
    // The status is the one OnReply stored during Ping; the first echo without an answer ends the
    // check and the rest are not sent.
    if (lastReply_.ReplyStatusType != platform::TReplyStatusType::Echo) return "echo not answered";
  }
  return {};
}

std::unique_ptr<app::TFormVarnel> MakeBenchWindow(
    testing_support::FirebirdFixture& databases, const std::string& terminalPath,
    std::shared_ptr<testing_support::ScriptedDialogs> dialogs,
    const std::function<void(app::FormServices&)>& adjust) {
  const std::string dir = databases.Dir();
  databases.WriteSettingsFiles(dir);
  app::FormServices services = app::RealServices();
  services.Spooler = testing_support::PrinterListSpooler({});
  services.Dialogs = std::move(dialogs);
  services.SettingsDir = dir;
  const std::string profileFile = dir + "/dbxconnections.ini";
  // The path is captured by value because the loader outlives this function; the file is read anew
  // at each call.
  services.LoadProfile = [profileFile](const std::string& name) {
    return db::ReadConnectionProfile(profileFile, name);
  };
  // Runs after the defaults are set, so it can replace them, and before the services are moved
  // into the window.
  if (adjust) adjust(services);
  auto window = std::make_unique<app::TFormVarnel>(std::move(services));
  window->show();
  QApplication::setActiveWindow(window.get());
  if (!QTest::qWaitForWindowActive(window.get()))
    throw std::runtime_error("the window did not become active");
  window->Ed_LOC->SetText(terminalPath);
  return window;
}

// The terminal database is opened with the user name of the central one.
TerminalKeeper::TerminalKeeper(testing_support::FirebirdFixture& databases,
                               const std::string& terminalPath)
    : session_(
          soci::firebird,
          ConnectString("127.0.0.1:" + terminalPath,
                        databases.Params(testing_support::SampleDb::Central).Value("User_Name"),
                        databases.Password())) {}

}  // namespace bench
