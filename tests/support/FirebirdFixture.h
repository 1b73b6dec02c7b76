#pragma once
// Fresh sample databases on the local Firebird server (scripts/start-firebird.sh) for one test.
//
// The central and terminal sample databases are built from tests/fixtures/*.sql
// (scripts/create-databases.sh) once and kept under $VARNEL_RUN_DIR/test-samples; every fixture
// gets its own copies in a folder of its own, removed again when the fixture goes. The SYSDBA
// password comes from the profile the start script wrote ($VARNEL_RUN_DIR/dbxconnections.ini,
// default <repo>/run). Without a running server the constructor throws, which fails the test with a
// message saying how to start it.
#include <string>
#include <vector>

#include "db/FirebirdDriver.h"
#include "db/Sql.h"

namespace testing_support {

enum class SampleDb { Central, Terminal };

// Where the settings files send the central connection.
enum class CentralServer { Reachable, Unreachable };

class FirebirdFixture {
 public:
  FirebirdFixture();
  ~FirebirdFixture();
  FirebirdFixture(const FirebirdFixture&) = delete;
  FirebirdFixture& operator=(const FirebirdFixture&) = delete;

  // The test's own folder, holding its two databases; removed with the fixture.
  const std::string& Dir() const { return dir_; }
  // File paths of the databases, as the server sees them (the terminal one is POS_LOC).
  const std::string& CentralPath() const { return centralPath_; }
  const std::string& TerminalPath() const { return terminalPath_; }

  // Connection parameters: Database "127.0.0.1:<path>", User_Name and Password.
  db::ParamList Params(SampleDb which) const;
  // Parameters of the central database at a local port where nothing listens: connecting fails.
  db::ParamList UnreachableCentralParams() const;
  const std::string& Password() const { return password_; }

  // Runs SQL on one of the databases (committed at once), e.g. to set up rows or read results.
  db::RowSet Query(SampleDb which, const std::string& sql, std::vector<db::TParam> params = {});
  long long Execute(SampleDb which, const std::string& sql, std::vector<db::TParam> params = {});

  // From now on every insert into POINT_PACK_HIST and BUSNUM_PACK_HIST fails with the database
  // exception text kHistoryRefused.
  void FailHistoryInserts();
  static constexpr const char* kHistoryRefused = "history insert refused by test trigger";

  // Runs gfix as SYSDBA on the database with the arguments, the input on its standard input;
  // returns what it printed. The password goes through gfix's environment only.
  std::string Gfix(SampleDb which, const std::vector<std::string>& arguments,
                   const std::string& input = {});
  // Runs gstat (fbstat) as SYSDBA through the server on the database with the arguments; returns
  // what it printed.
  std::string Gstat(SampleDb which, const std::vector<std::string>& arguments);
  // Shuts the database down at once, ending every attachment (gfix -shut full -force 0), and
  // brings it back online.
  void ShutDown(SampleDb which);
  void BringOnline(SampleDb which);
  // gfix -list: the database's transactions in limbo, empty when there are none.
  std::string LimboTransactions(SampleDb which);
  // Rolls back every transaction in limbo, on every database it spans.
  void RollBackLimbo(SampleDb which);
  // How many transactions RDB$TRANSACTIONS shows in limbo (state 1), read without gfix.
  int LimboCount(SampleDb which);
  // Waits (at most 10 s) until the server has ended every attachment of the process to either
  // database, as it does soon after the process died; false if they stay.
  bool WaitUntilDetached(int pid);

  // Writes dbxconnections.ini (profile Quenra, mode 0600) and morlan.ini ([default]
  // POS_LOC=<terminal path>) into the folder, as the program finds them beside itself.
  void WriteSettingsFiles(const std::string& dir,
                          CentralServer central = CentralServer::Reachable) const;

 private:
  db::ISqlSession& Session(SampleDb which);
  // Runs a command-line tool of Firebird as SYSDBA (the password through its environment only).
  std::string RunTool(const char* tool, SampleDb which, const std::vector<std::string>& arguments,
                      const std::string& input);
  std::string Location(SampleDb which) const;

  std::string dir_;
  std::string centralPath_;
  std::string terminalPath_;
  std::string password_;
  db::FirebirdDriver driver_;
  std::unique_ptr<db::ISqlSession> central_;
  std::unique_ptr<db::ISqlSession> terminal_;
};

// A 127.0.0.1 port with nothing listening on it (just released by the system).
int UnusedLocalPort();

}  // namespace testing_support
