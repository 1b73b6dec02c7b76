#pragma once
// The floor of the benchmarks: statements of the catalogue run bare through SOCI, every row
// fetched as text.
#include <soci/soci.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FormServices.h"
#include "app/FrmVarnel.h"
#include "db/Sql.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"

namespace bench {

// The connection string the Firebird driver forms from Database, User_Name and Password.
std::string ConnectString(const std::string& database, const std::string& user,
                          const std::string& password);

struct TextRows {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;

  const std::string& Value(std::size_t row, const std::string& name) const;
};

// Runs a catalogue statement (text parameters bound by name) and fetches every row as text.
TextRows FetchAll(soci::session& sql, const db::Statement& statement);

// The terminal lookup and the link check done bare: the address from the central database,
// then four echoes with the window's echo client, each to be answered.
class BareTerminalReach {
 public:
  BareTerminalReach();
  // The terminal's address; the empty text with `fault` set when it is missing or silent.
  std::string Address(soci::session& central, const std::string& terminal, std::string& fault);
  // The four echoes to `address`: the empty text when each was answered, else the fault.
  std::string CheckEchoes(const std::string& address);

 private:
  platform::TIdIcmpClient echo_;
  platform::TReplyStatus lastReply_;
};

// The window with its real driver and echo client, shown and active, reading its settings from
// the fixture's folder (the central database there) and its terminal database from
// `terminalPath`; the dialogs only record what they show. `adjust`, when given, changes the
// window's services before the window is made.
std::unique_ptr<app::TFormVarnel> MakeBenchWindow(
    testing_support::FirebirdFixture& databases, const std::string& terminalPath,
    std::shared_ptr<testing_support::ScriptedDialogs> dialogs,
    const std::function<void(app::FormServices&)>& adjust = {});

// An attachment to a terminal database kept for a whole run, as the terminal's own program
// keeps one: the database stays open on the server, so every connection of the window and of
// the floor finds it open, as on a terminal in use.
class TerminalKeeper {
 public:
  TerminalKeeper(testing_support::FirebirdFixture& databases, const std::string& terminalPath);

 private:
  soci::session session_;
};

}  // namespace bench
