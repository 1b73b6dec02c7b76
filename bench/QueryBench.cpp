// The sale query: the window's query command (Enter in the sale number until the grids show the
// sale) against its floor, the same work done bare in the same process: four ICMP echoes with the
// same client, the terminal lookup on the central database, the terminal connect with the same
// parameters and the header and item statements of the catalogue, fetched as text through SOCI.
//
// Everything is real: the local Firebird server (scripts/start-firebird.sh), echoes to 127.0.0.1
// (raw ICMP socket as root, else a ping socket). Only the dialogs are scripted, so that a warning
// fails the run instead of blocking it. BM_QueryPair* run both in every iteration. After the runs
// the ratios command / floor are printed.
#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>
#include <soci/firebird/soci-firebird.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/FormServices.h"
#include "app/FrmVarnel.h"
#include "app/WindowTexts.h"
#include "bench/BareSoci.h"
#include "bench/ListBench.h"
#include "bench/YearSales.h"
#include "db/Catalogue.h"
#include "db/ConnectionProfile.h"
#include "platform/IcmpEcho.h"
#include "platform/QtBig5.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"
#include "tests/support/WindowFixture.h"

namespace {

using bench::ConnectString;
using bench::FetchAll;
using bench::TextRows;
using testsupport::FirebirdFixture;
using testsupport::SampleDb;

const char* const kSaleDate = "114/03/15";
const char* const kTerminal = "0001";

struct SaleCase {
  const char* SaleNo;  // the sale number as typed, after the terminal number
  int Lines;           // item lines the query must load
  const char* Date = kSaleDate;
  int Days = 0;  // 0: the sample terminal database; else the generated one with that many days
};

const SaleCase kSampleSale{"00002", 3};
const SaleCase kLargeSale{"00900", 500};
// A sale in the middle of a year of generated sales (bench/YearSales.h).
const SaleCase kYearSale{"00300", bench::kLinesPerSale, "113/07/01", 365};

db::catalogue::SaleKey KeyOf(const SaleCase& sale) {
  return {sale.Date, std::string(kTerminal) + sale.SaleNo};
}

// The large sale: the header of the sample sale 00002 under a new number, and 500 item lines
// cycling through that sale's three lines (products in LOC_PDC, one barcode in PROD_SALE).
void AddLargeSale(FirebirdFixture& databases) {
  const db::catalogue::SaleKey from = KeyOf(kSampleSale);
  const std::vector<db::TParam> params = {
      {"NEW_NO", KeyOf(kLargeSale).SalNo}, {"SAL_DATE", from.SalDate}, {"SAL_NO", from.SalNo}};
  const std::string newNumber = "CAST(:NEW_NO AS CHAR(9))";
  std::string headerColumns;
  for (const std::string column : db::catalogue::kSaleHeaderColumns) {
    if (!headerColumns.empty()) headerColumns += ", ";
    headerColumns += column == "SAL_NO" ? newNumber : column;
  }
  databases.Execute(SampleDb::Terminal,
                    "INSERT INTO LOC_MAIN SELECT " + headerColumns +
                        " FROM LOC_MAIN WHERE SAL_DATE = :SAL_DATE AND SAL_NO = :SAL_NO",
                    params);
  databases.Execute(
      SampleDb::Terminal,
      "INSERT INTO LOC_MAST (SAL_DATE, SAL_NO, SAL_SEQ, PDC_NO, CO_NAME, ORG_QTY, ORG_PRICE,"
      " TEMPPRODID, V_CODE, TRN_CODE, POINT_YN, AMT, TAX_KIND, SAL_CODE, TTT_AMT_N, TTT_AMT,"
      " DIS_AMT, DIS_PER, RDD_PRICE)"
      " WITH RECURSIVE N (I) AS (SELECT 1 FROM RDB$DATABASE UNION ALL"
      " SELECT I + 1 FROM N WHERE I < " + std::to_string(kLargeSale.Lines) + ")"
      " SELECT T.SAL_DATE, " + newNumber + ", N.I, T.PDC_NO, T.CO_NAME, T.ORG_QTY, T.ORG_PRICE,"
      " T.TEMPPRODID, T.V_CODE, T.TRN_CODE, T.POINT_YN, T.AMT, T.TAX_KIND, T.SAL_CODE,"
      " T.TTT_AMT_N, T.TTT_AMT, T.DIS_AMT, T.DIS_PER, T.RDD_PRICE"
      " FROM N JOIN LOC_MAST T ON T.SAL_DATE = :SAL_DATE AND T.SAL_NO = :SAL_NO"
      " AND T.SAL_SEQ = MOD(N.I - 1, " + std::to_string(kSampleSale.Lines) + ") + 1",
      params);
}

// The benchmark's own copies of the sample databases, with the large sale added, or the
// generated terminal database of the sale; the terminal database is kept open throughout.
struct BenchDatabases {
  explicit BenchDatabases(const SaleCase& sale)
      : TerminalPath(sale.Days ? bench::SalesDatabase(sale.Days) : files.TerminalPath()) {
    if (!sale.Days) AddLargeSale(files);
  }
  FirebirdFixture files;
  std::string TerminalPath;
  bench::TerminalKeeper keeper{files, TerminalPath};
};

// ---- The command ---------------------------------------------------------------------------

// The window with its real driver and echo client, settings beside the databases and the sale
// key typed in. Link detection stays off, as at start: on a busy machine a loopback answer may
// take a millisecond, which the window counts as a failed link.
class QueryCommand {
 public:
  QueryCommand(BenchDatabases& databases, const SaleCase& sale) : sale_(sale) {
    window_ = bench::MakeBenchWindow(databases.files, databases.TerminalPath, dialogs_);
    window_->MaskEdit1->setText(QString::fromLatin1(sale.Date));
    window_->Ed_Mchno->SetText(kTerminal);
    window_->Ed_Salno->SetText(sale.SaleNo);
    QApplication::processEvents();
  }

  // Enter in the sale number, and the window brought up to date (the grids painted). Returns
  // what is wrong with the outcome, or the empty text.
  std::string Run() {
    QTest::keyClick(window_->Ed_Salno, Qt::Key_Return);
    const auto commandDone = Clock::now();
    QApplication::processEvents();
    if (queries_++ > 0)  // the first query lays the grids out for the first time
      paintMs_ += std::chrono::duration<double, std::milli>(Clock::now() - commandDone).count();

    if (!dialogs_->shown.empty())
      return dialogs_->shown.back().kind + ": " + dialogs_->shown.back().text;
    if (!window_->CDS_Main.Active() || window_->CDS_Main.RecordCount() != 1)
      return "no sale header";
    if (!window_->CDS_Mast.Active() || window_->CDS_Mast.RecordCount() != sale_.Lines)
      return "item lines missing";
    return {};
  }

  // A query that could not load leaves the previous sale on screen, so the log is checked too.
  void Finish(benchmark::State& state) const {
    if (window_->Memo1->toPlainText().contains(big5::ToQString(app::Texts().QueryFailed)))
      state.SkipWithError("a query could not load the sale");
    // Of the time per query, the part spent painting the window after the command returned.
    if (queries_ > 1) state.counters["paint_ms"] = paintMs_ / (queries_ - 1);
  }

 private:
  using Clock = std::chrono::steady_clock;

  const SaleCase& sale_;
  std::shared_ptr<testing_support::ScriptedDialogs> dialogs_ =
      std::make_shared<testing_support::ScriptedDialogs>();
  std::unique_ptr<app::TFormVarnel> window_;
  int queries_ = 0;
  double paintMs_ = 0;
};

// ---- The floor -----------------------------------------------------------------------------

// The query's work without the window: the central session is opened once and kept, as the
// window keeps its central connection; the terminal session is opened and closed every time.
class QueryFloor {
 public:
  QueryFloor(BenchDatabases& databases, const SaleCase& sale)
      : sale_(sale),
        terminalPath_(databases.TerminalPath),
        user_(databases.files.Params(SampleDb::Central).Value("User_Name")),
        password_(databases.files.Password()),
        central_(soci::firebird,
                 ConnectString(databases.files.Params(SampleDb::Central).Value("Database"), user_,
                               password_)) {}

  // Runs one query; returns what went wrong, or the empty text.
  std::string Run() {
    const db::catalogue::SaleKey key = KeyOf(sale_);
    std::string fault;
    const std::string address = reach_.Address(central_, kTerminal, fault);
    if (address.empty()) return fault;

    soci::session terminal(soci::firebird,
                           ConnectString(address + ":" + terminalPath_, user_, password_));
    const TextRows header = FetchAll(terminal, db::catalogue::SaleHeader(key));
    const TextRows items = FetchAll(terminal, db::catalogue::SaleItems(key));
    terminal.commit();
    if (header.Rows.size() != 1) return "no sale header";
    if (items.Rows.size() != static_cast<std::size_t>(sale_.Lines)) return "item lines missing";
    return {};
  }

  void Finish(benchmark::State&) const {}

 private:
  const SaleCase& sale_;
  std::string terminalPath_;
  std::string user_;
  std::string password_;
  soci::session central_;
  bench::BareTerminalReach reach_;
};

// The command and the floor one after the other in every iteration, so that both meet the same
// load of the machine: on a busy machine their ratio is steadier than that of separate runs.
class QueryPair {
 public:
  QueryPair(BenchDatabases& databases, const SaleCase& sale)
      : command_(databases, sale), floor_(databases, sale) {}

  std::string Run() {
    std::string fault = Timed(command_, commandMs_);
    if (fault.empty()) fault = Timed(floor_, floorMs_);
    if (pairs_++ == 0) commandMs_ = floorMs_ = 0;  // the first pair opens the connections
    return fault;
  }

  void Finish(benchmark::State& state) const {
    command_.Finish(state);
    if (pairs_ < 2 || floorMs_ <= 0) return;
    state.counters["command_ms"] = commandMs_ / (pairs_ - 1);
    state.counters["floor_ms"] = floorMs_ / (pairs_ - 1);
    state.counters["ratio"] = commandMs_ / floorMs_;
  }

 private:
  template <typename Query>
  static std::string Timed(Query& query, double& ms) {
    const auto start = std::chrono::steady_clock::now();
    std::string fault = query.Run();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    return fault;
  }

  QueryCommand command_;
  QueryFloor floor_;
  int pairs_ = 0;
  double commandMs_ = 0;
  double floorMs_ = 0;
};

// ---- Runs --------------------------------------------------------------------------------

// Sets up, runs one untimed query (it opens the central connection, which then stays open) and
// then the timed ones; a wrong outcome or an error ends the run with its text.
template <typename Query>
void RunQueries(benchmark::State& state, const SaleCase* sale) {
  try {
    BenchDatabases databases(*sale);
    Query query(databases, *sale);
    if (std::string fault = query.Run(); !fault.empty()) {
      state.SkipWithError(("first query: " + fault).c_str());
      return;
    }
    for (auto _ : state) {
      if (std::string fault = query.Run(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        break;
      }
    }
    query.Finish(state);
    state.counters["lines"] = sale->Lines;
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// ---- Ratios --------------------------------------------------------------------------------

// The console report, followed by command / floor for each pair of separate runs, with and
// without the painting after the command, and the ratios measured side by side: of the medians
// when the runs are repeated, else of the single runs.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && !(run.run_type == Run::RT_Iteration && run.repetitions <= 1)) continue;
      Figures& figures = figures_[run.run_name.function_name];
      figures.Ms = run.GetAdjustedRealTime();
      if (auto paint = run.counters.find("paint_ms"); paint != run.counters.end())
        figures.PaintMs = paint->second.value;
      if (auto ratio = run.counters.find("ratio"); ratio != run.counters.end())
        figures.Ratio = ratio->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    for (const char* suffix : {"", "500"}) {
      auto command = figures_.find(std::string("BM_QueryCommand") + suffix);
      auto floor = figures_.find(std::string("BM_QueryFloor") + suffix);
      if (command == figures_.end() || floor == figures_.end() || floor->second.Ms <= 0) continue;
      const Figures& c = command->second;
      const double f = floor->second.Ms;
      std::fprintf(stdout,
                   "ratio %s / %s: %.3f (%.3f ms / %.3f ms); without the painting: %.3f "
                   "(%.3f ms)\n",
                   command->first.c_str(), floor->first.c_str(), c.Ms / f, c.Ms, f,
                   (c.Ms - c.PaintMs) / f, c.Ms - c.PaintMs);
    }
    for (const auto& [name, figures] : figures_)
      if (figures.Ratio > 0)
        std::fprintf(stdout, "ratio side by side in %s: %.3f\n", name.c_str(), figures.Ratio);
    std::fflush(stdout);
    ConsoleReporter::Finalize();
  }

 private:
  struct Figures {
    double Ms = 0;       // real time per query
    double PaintMs = 0;  // of which painting after the command
    double Ratio = 0;    // command / floor measured side by side
  };
  std::map<std::string, Figures> figures_;
};

void Register(const char* name, void (*bench)(benchmark::State&, const SaleCase*),
              const SaleCase& sale, int iterations) {
  benchmark::RegisterBenchmark(name, bench, &sale)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register("BM_QueryCommand", RunQueries<QueryCommand>, kSampleSale, 200);
  Register("BM_QueryFloor", RunQueries<QueryFloor>, kSampleSale, 200);
  Register("BM_QueryCommand500", RunQueries<QueryCommand>, kLargeSale, 100);
  Register("BM_QueryFloor500", RunQueries<QueryFloor>, kLargeSale, 100);
  Register("BM_QueryPair", RunQueries<QueryPair>, kSampleSale, 100);
  Register("BM_QueryPair500", RunQueries<QueryPair>, kLargeSale, 60);
  Register("BM_QueryPairYear", RunQueries<QueryPair>, kYearSale, 100);
  bench::RegisterListBenchmarks();
  RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
