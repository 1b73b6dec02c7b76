// The corrections report against its floor, on a generated central database with a year of
// history (160,000 member-card rows and 40,000 business-number rows of 2025 over 20,000
// members), with and without an index on CHG_DATE of both history tables:
//   BM_ReportPair/<days>/<index>  the page reading and showing the period (a month: 2025/06; the
//                 year: 2025) over the open central connection, until painted, against the same
//                 statement on an open bare attachment, every row fetched as text.
// The command and its floor run one after the other in every iteration (bench/PairTiming.h);
// "ratio" is command / floor. The plan of the statement is printed once per database.
#include <unistd.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "app/ReportPage.h"
#include "bench/BareClient.h"
#include "bench/PairTiming.h"
#include "bench/YearSales.h"
#include "db/ReportCatalogue.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

using testing_support::FirebirdFixture;
using testing_support::SampleDb;

constexpr int kMembers = 20000;
constexpr int kPointRows = 160000;
constexpr int kBusNumRows = 40000;
// One statement per chunk keeps Firebird's undo log of a statement small.
constexpr int kRowsPerStatement = 20000;

// The change date (and the ROC sale date) of row N: the rows of the year in the order written.
std::string DayOfRow(int rows) {
  return " D = DATE '2025-01-01' + (N * 365) / " + std::to_string(rows) +
         ";"
         " GREGORIAN = EXTRACT(YEAR FROM D) || '/' || LPAD(EXTRACT(MONTH FROM D), 2, '0') || '/' ||"
         "  LPAD(EXTRACT(DAY FROM D), 2, '0');"
         " ROC = (EXTRACT(YEAR FROM D) - 1911) || SUBSTRING(GREGORIAN FROM 5);";
}

std::string RowsBlock(int first, int count, int rows, const std::string& insert) {
  return "EXECUTE BLOCK AS DECLARE N INTEGER; DECLARE D DATE; DECLARE GREGORIAN VARCHAR(10);"
         " DECLARE ROC VARCHAR(9); BEGIN N = " +
         std::to_string(first) + "; WHILE (N < " + std::to_string(first + count) + ") DO BEGIN" +
         DayOfRow(rows) + insert + " N = N + 1; END END^\nCOMMIT^\n";
}

std::string HistoryScript() {
  std::string script =
      "SET TERM ^;\n"
      "EXECUTE BLOCK AS DECLARE N INTEGER = 0; BEGIN WHILE (N < " +
      std::to_string(kMembers) +
      ") DO BEGIN INSERT INTO MEMBER VALUES ('90' || LPAD(:N, 8, '0'), 'MEMBER ' || :N,"
      " '90' || LPAD(:N, 8, '0'), 0); N = N + 1; END END^\nCOMMIT^\n";
  for (int first = 0; first < kPointRows; first += kRowsPerStatement)
    script +=
        RowsBlock(first, kRowsPerStatement, kPointRows,
                  " INSERT INTO POINT_PACK_HIST VALUES (:ROC, LPAD(MOD(:N, 20) + 1, 4, '0') ||"
                  " LPAD(MOD(:N / 20, 99999) + 1, 5, '0'), '90' || LPAD(MOD(:N * 7919, " +
                      std::to_string(kMembers) + "), 8, '0'), MOD(:N, 50) + 1, :GREGORIAN, '');");
  for (int first = 0; first < kBusNumRows; first += kRowsPerStatement)
    script +=
        RowsBlock(first, kRowsPerStatement, kBusNumRows,
                  " INSERT INTO BUSNUM_PACK_HIST VALUES (:ROC, LPAD(MOD(:N, 20) + 1, 4, '0') ||"
                  " LPAD(MOD(:N / 20, 99999) + 1, 5, '0'), LPAD(MOD(:N * 31, 5000), 8, '0'),"
                  " :GREGORIAN, '');");
  return script;
}

const char* const kChangeDateIndexes =
    "CREATE INDEX IX_POINT_PACK_HIST_CHG_DATE ON POINT_PACK_HIST (CHG_DATE);\n"
    "CREATE INDEX IX_BUSNUM_PACK_HIST_CHG_DATE ON BUSNUM_PACK_HIST (CHG_DATE);\n"
    "COMMIT;\n";

// The central database with the year of history (made on first use), with the CHG_DATE
// indexes or without.
std::string HistoryDatabase(bool indexed) {
  char digest[32];
  std::snprintf(digest, sizeof digest, "%016zx", std::hash<std::string>{}(HistoryScript()));
  const fs::path dir = GeneratedDatabasesDir();
  const fs::path plain = dir / ("CENTRAL-HIST-" + std::string(digest) + ".FDB");
  const fs::path withIndex = dir / ("CENTRAL-HIST-IX-" + std::string(digest) + ".FDB");
  const fs::path& wanted = indexed ? withIndex : plain;
  if (fs::exists(wanted)) return wanted.string();
  fs::create_directories(dir);
  const fs::path building = dir / ("building-" + std::to_string(::getpid()) + ".FDB");
  try {
    if (fs::exists(plain)) {
      fs::copy_file(plain, building, fs::copy_options::overwrite_existing);
    } else {
      {
        FirebirdFixture samples;
        fs::copy_file(samples.CentralPath(), building, fs::copy_options::overwrite_existing);
      }
      RunIsql(building.string(), HistoryScript());
    }
    if (indexed) RunIsql(building.string(), kChangeDateIndexes);
  } catch (...) {
    fs::remove(building);
    throw;
  }
  fs::rename(building, wanted);
  return HistoryDatabase(indexed);
}

db::catalogue::ChangePeriod PeriodOf(int days) {
  return days >= 365 ? db::catalogue::ChangePeriod{"2025/01/01", "2025/12/31"}
                     : db::catalogue::ChangePeriod{"2025/06/01", "2025/06/30"};
}

void PrintPlanOnce(const std::string& database, const db::Statement& statement) {
  static std::map<std::string, bool> printed;
  if (printed[database]) return;
  printed[database] = true;
  const std::string sql = std::regex_replace(statement.Sql, std::regex(":[A-Z0-9_]+"), "?");
  std::fprintf(stdout, "plan of the report's statement on %s:\n%s",
               fs::path(database).filename().c_str(), PlanOf(database, sql).c_str());
  std::fflush(stdout);
}

struct ReportDatabases {
  ReportDatabases(int days, bool indexed)
      : Period(PeriodOf(days)), CentralPath(HistoryDatabase(indexed)) {
    PrintPlanOnce(CentralPath, db::catalogue::CorrectionsOfPeriod(Period));
  }
  db::ParamList CentralParams() const {
    db::ParamList params = fixture.Params(SampleDb::Central);
    params.SetValue("Database", "127.0.0.1:" + CentralPath);
    return params;
  }
  FirebirdFixture fixture;
  db::catalogue::ChangePeriod Period;
  std::string CentralPath;
  // The rows of the period, as the floor fetched them first.
  std::size_t Rows = 0;
};

// The page reading and showing the period over the central connection, which stays open.
class ReportCommand {
 public:
  explicit ReportCommand(ReportDatabases& databases) : databases_(databases) {
    const db::ParamList central = databases.CentralParams();
    window_ = MakeBenchWindow(databases.fixture, databases.fixture.TerminalPath(), dialogs_,
                              [central](app::FormServices& services) {
                                services.Desk.LoadProfile = [central](const std::string&) {
                                  return central;
                                };
                              });
    app::ReportPage& page = *window_->TabSheet4;
    window_->PageControl1->setCurrentWidget(&page);
    window_->Report.Ed_ReportFrom->setText(QString::fromStdString(databases.Period.From));
    window_->Report.Ed_ReportTo->setText(QString::fromStdString(databases.Period.To));
    QApplication::processEvents();
  }

  std::string Run() {
    const testing_support::ReportPageControls& page = window_->Report;
    page.Button_ReportRun->click();
    QApplication::processEvents();
    if (!dialogs_->shown.empty())
      return dialogs_->shown.back().kind + ": " + dialogs_->shown.back().text;
    if (static_cast<std::size_t>(
            page.Grid(app::ReportPage::kCorrectionsTab)->model()->rowCount()) != databases_.Rows)
      return "the page does not hold the period's corrections";
    return {};
  }

 private:
  ReportDatabases& databases_;
  std::shared_ptr<testing_support::ScriptedDialogs> dialogs_ =
      std::make_shared<testing_support::ScriptedDialogs>();
  BenchWindow window_;
};

// The same statement on an open bare attachment, after the check of the tables' stamp that the
// command's read group makes.
class ReportFloor {
 public:
  explicit ReportFloor(ReportDatabases& databases)
      : databases_(databases),
        central_(databases.CentralParams().Value("Database"),
                 databases.CentralParams().Value("User_Name"), databases.fixture.Password()) {}

  std::string Run() {
    central_.CheckSchema();
    const TextRows rows = central_.FetchAll(db::catalogue::CorrectionsOfPeriod(databases_.Period));
    if (databases_.Rows == 0) databases_.Rows = rows.Rows.size();
    return rows.Rows.size() == databases_.Rows && !rows.Rows.empty() ? std::string()
                                                                     : "the period's rows missing";
  }

 private:
  ReportDatabases& databases_;
  BareSession central_;
};

void RunReportPair(benchmark::State& state) {
  try {
    ReportDatabases databases(static_cast<int>(state.range(0)), state.range(1) != 0);
    ReportFloor floor(databases);
    ReportCommand command(databases);
    if (TimePairs(state, command, floor))
      state.counters["rows"] = static_cast<double>(databases.Rows);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// Registered with the others before main runs them.
benchmark::internal::Benchmark* RegisterReportPair() {
  return benchmark::RegisterBenchmark("BM_ReportPair", RunReportPair)
      ->ArgsProduct({{30, 365}, {0, 1}})
      ->ArgNames({"days", "index"})
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10);
}
benchmark::internal::Benchmark* const kReportPair = RegisterReportPair();

}  // namespace
}  // namespace bench
