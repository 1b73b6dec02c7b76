// The day's sales list against its floor, on generated terminal databases of 1 and 365 days of
// 600 sales each (bench/YearSales.h):
//   BM_ListPair      F4 until the list is painted, against the same work bare in the same
//                    process: terminal lookup, four echoes, the tables' stamp and the day's
//                    statement fetched as text through the bare client library, on attachments
//                    kept open with their read transaction and their statements prepared once, as
//                    the window keeps its connections;
//   BM_ListLoadPair  the list page reading and showing a day over the open terminal connection,
//                    against the day's statement on an open bare attachment.
#include "bench/ListBench.h"
#include "bench/BareClient.h"
#include "bench/PairTiming.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "app/FrmVarnel.h"
#include "app/QtBig5.h"
#include "app/SalesListPage.h"
#include "app/WindowTexts.h"
#include "bench/BareClient.h"
#include "bench/PairTiming.h"
#include "bench/YearSales.h"
#include "db/Catalogue.h"
#include "db/ConnectionProfile.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"

namespace bench {
namespace {

using testing_support::FirebirdFixture;
using testing_support::SampleDb;

// The listed day: the middle of the generated days.
std::string ListedDay(int days) { return SaleDay(days / 2); }

void PrintPlanOnce(const std::string& database, int days) {
  static std::map<std::string, bool> printed;
  if (printed[database]) return;
  printed[database] = true;
  const db::Statement statement = db::catalogue::SalesOfDay(ListedDay(days), kBenchTerminal);
  const std::string sql = std::regex_replace(statement.Sql, std::regex(":[A-Z_]+"), "?");
  std::fprintf(stdout, "plan of the day's statement with %d days of sales:\n%s", days,
               PlanOf(database, sql).c_str());
  std::fflush(stdout);
}

// The central sample database and the generated terminal database, kept open throughout.
struct ListDatabases {
  explicit ListDatabases(int days) : Days(days), TerminalPath(SalesDatabase(days)) {
    PrintPlanOnce(TerminalPath, days);
  }
  FirebirdFixture central;
  int Days;
  std::string TerminalPath;
  TerminalKeeper keeper{central, TerminalPath};
  std::string User() const { return central.Params(SampleDb::Central).Value("User_Name"); }
};

// The window with its real driver and echo client, its key fields holding the day and terminal.
class ListWindow {
 public:
  explicit ListWindow(ListDatabases& databases) : days_(databases.Days) {
    window_ = MakeBenchWindow(databases.central, databases.TerminalPath, dialogs_);
    window_->MaskEdit1->setText(QString::fromLatin1(ListedDay(days_).c_str()));
    window_->Ed_Mchno->SetText(kBenchTerminal);
    QApplication::processEvents();
  }

  testing_support::WindowControls& Window() { return *window_; }

  // What is wrong with the list shown, or the empty text.
  std::string Fault() const {
    if (!dialogs_->shown.empty())
      return dialogs_->shown.back().kind + ": " + dialogs_->shown.back().text;
    if (window_->Memo1->toPlainText().contains(app::big5::ToQString(app::Texts().QueryFailed)))
      return "the day could not be listed";
    if (window_->SalesList.Grid_Sales->model()->rowCount() != kSalesPerDay)
      return "the list does not hold the day's sales";
    return {};
  }

 private:
  int days_;
  std::shared_ptr<testing_support::ScriptedDialogs> dialogs_ =
      std::make_shared<testing_support::ScriptedDialogs>();
  BenchWindow window_;
};

std::string CheckedRows(const TextRows& rows) {
  return rows.Rows.size() == static_cast<std::size_t>(kSalesPerDay) ? std::string()
                                                                    : "the day's rows missing";
}

db::Statement DayStatement(int days) {
  return db::catalogue::SalesOfDay(ListedDay(days), kBenchTerminal);
}

// F4 in the terminal number until the list is painted.
class ListCommand {
 public:
  explicit ListCommand(ListDatabases& databases) : window_(databases) {}
  std::string Run() {
    QTest::keyClick(window_.Window().Ed_Mchno, Qt::Key_F4);
    QApplication::processEvents();
    return window_.Fault();
  }

 private:
  ListWindow window_;
};

// The F4 command's work bare: the central session stays open, as the window's does, and so does
// the terminal session while the terminal stays the same, with its kept transaction and its
// statements prepared once; the day is read after the check of the tables' stamp that the
// command's read group makes.
class ListFloor {
 public:
  explicit ListFloor(ListDatabases& databases)
      : databases_(databases),
        central_(databases.central.Params(SampleDb::Central).Value("Database"), databases.User(),
                 databases.central.Password()) {}

  std::string Run() {
    std::string fault;
    const std::string address = reach_.Address(central_, kBenchTerminal, fault);
    if (address.empty()) return fault;
    const std::string database = address + ":" + databases_.TerminalPath;
    if (database != terminalDatabase_) {
      terminal_.reset();
      terminal_ =
          std::make_unique<BareSession>(database, databases_.User(), databases_.central.Password());
      terminalDatabase_ = database;
      terminal_->Count(kLimboCount);  // as the window's recovery does at every attach
    }
    terminal_->CheckSchema();
    const TextRows day = terminal_->FetchAll(DayStatement(databases_.Days));
    return CheckedRows(day);
  }

 private:
  ListDatabases& databases_;
  BareSession central_;
  std::unique_ptr<BareSession> terminal_;
  std::string terminalDatabase_;
  BareTerminalReach reach_;
};

// The list page reading the day over the terminal connection that F4 opened, until painted.
class ListLoad {
 public:
  explicit ListLoad(ListDatabases& databases)
      : window_(databases), date_(ListedDay(databases.Days)) {
    QTest::keyClick(window_.Window().Ed_Mchno, Qt::Key_F4);
    QApplication::processEvents();
  }
  std::string Run() {
    window_.Window().TabSheet2->Load(date_, kBenchTerminal);
    QApplication::processEvents();
    return window_.Fault();
  }

 private:
  ListWindow window_;
  std::string date_;
};

// The day's statement on an open bare session, prepared once.
class StatementFloor {
 public:
  explicit StatementFloor(ListDatabases& databases)
      : days_(databases.Days),
        terminal_("127.0.0.1:" + databases.TerminalPath, databases.User(),
                  databases.central.Password()) {}
  std::string Run() {
    const TextRows day = terminal_.FetchAll(DayStatement(days_));
    return CheckedRows(day);
  }

 private:
  int days_;
  BareSession terminal_;
};

template <typename Command, typename Floor>
void RunPair(benchmark::State& state) {
  try {
    ListDatabases databases(static_cast<int>(state.range(0)));
    Command command(databases);
    Floor floor(databases);
    if (TimePairs(state, command, floor))
      state.counters["days"] = static_cast<double>(databases.Days);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

void RegisterListBenchmarks() {
  for (const auto& [name, run] : {std::pair{"BM_ListPair", &RunPair<ListCommand, ListFloor>},
                                  std::pair{"BM_ListLoadPair", &RunPair<ListLoad, StatementFloor>}})
    benchmark::RegisterBenchmark(name, run)
        ->Arg(1)
        ->Arg(365)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(60);
}

}  // namespace bench
