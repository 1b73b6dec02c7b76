#pragma once
// The floor of the benchmarks: statements of the catalogue run bare through the Firebird client
// library's own calls, every row fetched as text.
#include <ibase.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FormServices.h"
#include "app/SaleWindow.h"
#include "db/FirebirdStatement.h"
#include "db/Sql.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowControls.h"
#include "tests/support/WindowDoubles.h"

namespace bench {

struct TextRows {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;

  const std::string& Value(std::size_t row, const std::string& name) const;
};

// An attachment opened bare (user, password, character set NONE), without the program's bounds
// on the network. Reads run in one read-only, read-committed transaction kept open from the first
// read, through statements prepared once and kept; a statement that changes rows is prepared and
// committed in a transaction of its own.
class BareSession {
 public:
  BareSession(const std::string& database, const std::string& user, const std::string& password);
  ~BareSession();
  BareSession(const BareSession&) = delete;
  BareSession& operator=(const BareSession&) = delete;

  // Runs a catalogue statement (parameters bound by name) in the kept transaction and fetches
  // every row as text.
  TextRows FetchAll(const db::Statement& statement);
  // What the first read of a group does before it: the tables' stamp read when statements are
  // kept (or none was read yet), the kept statements let go when it changed.
  void CheckSchema();
  // A count without parameters, with the tables' stamp read along, in one round trip.
  long long Count(const std::string& sql);
  // Runs a statement that changes rows and commits it.
  void Execute(const db::Statement& statement);
  isc_db_handle* Handle() { return &handle_; }

 private:
  isc_tr_handle* Reads();
  void TakeStamp(std::string stamp);

  isc_db_handle handle_ = 0;
  isc_tr_handle reads_ = 0;
  std::string schemaStamp_;
  std::map<std::string, std::unique_ptr<db::firebird::PreparedStatement>> prepared_;
};

// The check the window's limbo recovery makes on every attachment it opens: how many
// transactions are in limbo.
extern const char* const kLimboCount;

// The terminal lookup and the link check done bare: the address from the central database,
// then four echoes with the window's echo client, each to be answered.
class BareTerminalReach {
 public:
  BareTerminalReach();
  // The terminal's address; the empty text with `fault` set when it is missing or silent.
  std::string Address(BareSession& central, const std::string& terminal, std::string& fault);
  // The four echoes to `address`: the empty text when each was answered, else the fault.
  std::string CheckEchoes(const std::string& address);

 private:
  platform::TIdIcmpClient echo_;
  platform::TReplyStatus lastReply_;
};

// A window for a benchmark, reached through its controls found by their object names.
class BenchWindow {
 public:
  BenchWindow() = default;
  explicit BenchWindow(app::SaleWindow window)
      : window_(std::move(window)), controls_(std::in_place, *window_) {}

  testing_support::WindowControls* operator->() { return &*controls_; }
  const testing_support::WindowControls* operator->() const { return &*controls_; }
  testing_support::WindowControls& operator*() { return *controls_; }
  app::TFormVarnel* get() const { return window_.get(); }

 private:
  app::SaleWindow window_;
  std::optional<testing_support::WindowControls> controls_;
};

// The window with its real driver and echo client, shown and active, reading its settings from
// the fixture's folder (the central database there) and its terminal database from
// `terminalPath`; the dialogs only record what they show. `adjust`, when given, changes the
// window's services before the window is made.
BenchWindow MakeBenchWindow(testing_support::FirebirdFixture& databases,
                                const std::string& terminalPath,
                                std::shared_ptr<testing_support::ScriptedDialogs> dialogs,
                                const std::function<void(app::FormServices&)>& adjust = {});

// An attachment to a terminal database kept for a whole run, as the terminal's own program
// keeps one: the database stays open on the server, so every connection of the window and of
// the floor finds it open, as on a terminal in use.
class TerminalKeeper {
 public:
  TerminalKeeper(testing_support::FirebirdFixture& databases, const std::string& terminalPath);

 private:
  BareSession session_;
};

}  // namespace bench
