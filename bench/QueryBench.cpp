// The sale query: the window's query command (Enter in the sale number until the grids show the
// sale) against its floor, the same reads done bare in the same process: the client library's
// calls through prepared statements, with no session, connection, data set or window around
// them. Like the command, the floor keeps the central attachment, and the terminal attachment
// while the terminal stays the same, each with its kept read-only transaction and its statements
// prepared once, and checks the terminal's tables' stamp before each query's terminal reads.
//
// Everything is real: the local Firebird server (scripts/start-firebird.sh), echoes to 127.0.0.1
// (raw ICMP socket as root, else a ping socket). Only the dialogs are scripted, so that a warning
// fails the run instead of blocking it. BM_QueryPair* run both in every iteration;
// BM_QueryPairYear queries a sale in the middle of a generated terminal database of a year of
// sales (bench/YearSales.h), kept open by an attachment of its own as on a terminal in use. After
// the runs the ratios command / floor are printed.
//
// BM_Relay* put a relay of the benchmark's own between the program and the server that holds
// every chunk of bytes 15 ms in each direction, as a distant store's link would, and counts the
// Firebird round trips (the central and the terminal database are both reached through it, as
// "127.0.0.1/<relay port>:<path>"). Echoes there are answered at once by a scripted echo client
// and are not part of the figures: the relay cannot carry them, and the kernel answers loopback
// echoes at once anyway. BM_RelayPairNewTerminal alternates between two terminal databases, so
// that every query is the first one to its terminal. For the command, the round trips of each
// call into the database driver are printed after the runs.
#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FormServices.h"
#include "app/FrmVarnel.h"
#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "bench/BareClient.h"
#include "bench/DelayingRelay.h"
#include "bench/ListBench.h"
#include "bench/RoundTripLog.h"
#include "bench/SearchBench.h"
#include "bench/WindowSoak.h"
#include "bench/YearSales.h"
#include "db/Catalogue.h"
#include "db/ConnectionProfile.h"
#include "db/FirebirdDriver.h"
#include "db/FirebirdStatement.h"
#include "platform/CloseSignals.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/ScriptedSpooler.h"
#include "tests/support/WindowDoubles.h"

namespace {

using testing_support::FirebirdFixture;
using testing_support::SampleDb;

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
// A sale in the middle of a year of generated sales.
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
  // clang-format off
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
  // clang-format on
}

// The benchmark's own copies of the sample databases, with the large sale added, and a second
// terminal database for the runs that change terminals; or, for a sale of generated days, the
// generated terminal database, kept open throughout.
struct BenchDatabases {
  explicit BenchDatabases(const SaleCase& sale)
      : TerminalPath(sale.Days ? bench::SalesDatabase(sale.Days) : files.TerminalPath()) {
    if (sale.Days)
      keeper.emplace(files, TerminalPath);
    else
      AddLargeSale(files);
  }
  FirebirdFixture files;
  FirebirdFixture secondTerminal;
  std::string TerminalPath;  // of the first terminal database
  std::optional<bench::TerminalKeeper> keeper;
};

constexpr std::chrono::milliseconds kRelayDelay{15};

// One benchmark: the sale, and how the program reaches the databases.
struct QueryCase {
  const SaleCase* Sale;
  bool ThroughRelay = false;
  bool NewTerminalEachQuery = false;  // alternate between the two terminal databases
};

// What a query reaches: the address of the terminal and of the central database, and the
// terminal database of each query.
class Route {
 public:
  Route(BenchDatabases& databases, const QueryCase& query, const bench::DelayingRelay* relay)
      : relay_(relay),
        host_(relay ? "127.0.0.1/" + std::to_string(relay->Port()) : "127.0.0.1"),
        terminals_{databases.TerminalPath, databases.secondTerminal.TerminalPath()},
        alternate_(query.NewTerminalEachQuery) {
    if (relay)
      databases.files.Execute(SampleDb::Central,
                              "UPDATE MCH_ITEM SET MCH_IP = :IP WHERE MCH_NO = :NO",
                              {{"IP", host_}, {"NO", std::string(kTerminal)}});
  }

  const bench::DelayingRelay* Relay() const { return relay_; }
  std::string CentralDatabase(const BenchDatabases& databases) const {
    return host_ + ":" + databases.files.CentralPath();
  }
  // The terminal database of a runner's query by its number (the path as Ed_LOC holds it).
  const std::string& TerminalPath(int query) const {
    return terminals_[alternate_ ? query % 2 : 0];
  }
  long RoundTrips() const { return relay_ ? relay_->RoundTrips() : 0; }
  std::string Name() const {
    return alternate_ ? "a new terminal each query" : "the same terminal each query";
  }

 private:
  const bench::DelayingRelay* relay_;
  std::string host_;
  std::string terminals_[2];
  bool alternate_;
};

// Round trips per call of the command's last query, by benchmark, printed after the runs.
std::map<std::string, std::string>& CallTrips() {
  static std::map<std::string, std::string> trips;
  return trips;
}

// ---- The command ---------------------------------------------------------------------------

// The window with its real driver and echo client, settings beside the databases and the sale
// key typed in. Link detection stays off, as at start: on a busy machine a loopback answer may
// take a millisecond, which the window counts as a failed link.
class QueryCommand {
 public:
  QueryCommand(BenchDatabases& databases, const QueryCase& query, Route& route)
      : sale_(*query.Sale), route_(route) {
    const std::string centralDatabase = route.CentralDatabase(databases);
    const std::string centralPath = databases.files.CentralPath();
    window_ = bench::MakeBenchWindow(
        databases.files, route.TerminalPath(0), dialogs_, [&](app::FormServices& services) {
          services.Desk.LoadProfile = [load = services.Desk.LoadProfile,
                                       centralDatabase](const std::string& name) {
            db::ParamList params = load(name);
            params.SetValue("Database", centralDatabase);
            return params;
          };
          if (!route.Relay()) return;
          services.Desk.Driver = std::make_shared<bench::CountingDriver>(
              services.Desk.Driver, *route.Relay(), calls_, centralPath);
          services.Desk.Echo = std::make_shared<testing_support::ScriptedEchoClient>();
        });
    window_->MaskEdit1->setText(QString::fromLatin1(sale_.Date));
    window_->Ed_Mchno->SetText(kTerminal);
    window_->Ed_Salno->SetText(sale_.SaleNo);
    QApplication::processEvents();
  }

  // Enter in the sale number, and the window brought up to date (the grids painted). Returns
  // what is wrong with the outcome, or the empty text.
  std::string Run() {
    window_->Ed_LOC->SetText(route_.TerminalPath(queries_));
    calls_.Clear();
    QTest::keyClick(window_->Ed_Salno, Qt::Key_Return);
    const auto commandDone = Clock::now();
    QApplication::processEvents();
    if (queries_++ > 0)  // the first query lays the grids out for the first time
      paintMs_ += std::chrono::duration<double, std::milli>(Clock::now() - commandDone).count();

    if (!dialogs_->shown.empty())
      return dialogs_->shown.back().kind + ": " + dialogs_->shown.back().text;
    if (!window_->Desk().CDS_Main.Active() || window_->Desk().CDS_Main.RecordCount() != 1)
      return "no sale header";
    if (!window_->Desk().CDS_Mast.Active() || window_->Desk().CDS_Mast.RecordCount() != sale_.Lines)
      return "item lines missing";
    return {};
  }

  // A query that could not load leaves the previous sale on screen, so the log is checked too.
  void Finish(benchmark::State& state) const {
    if (window_->Memo1->toPlainText().contains(app::big5::ToQString(app::Texts().QueryFailed)))
      state.SkipWithError("a query could not load the sale");
    // Of the time per query, the part spent painting the window after the command returned.
    if (queries_ > 1) state.counters["paint_ms"] = paintMs_ / (queries_ - 1);
    if (route_.Relay()) CallTrips()[route_.Name()] = calls_.Text();
  }

 private:
  using Clock = std::chrono::steady_clock;

  const SaleCase& sale_;
  Route& route_;
  bench::RoundTripLog calls_;
  std::shared_ptr<testing_support::ScriptedDialogs> dialogs_ =
      std::make_shared<testing_support::ScriptedDialogs>();
  bench::BenchWindow window_;
  int queries_ = 0;
  double paintMs_ = 0;
};

// ---- The floor -----------------------------------------------------------------------------

class QueryFloor {
 public:
  QueryFloor(BenchDatabases& databases, const QueryCase& query, Route& route)
      : sale_(*query.Sale),
        route_(route),
        user_(databases.files.Params(SampleDb::Central).Value("User_Name")),
        password_(databases.files.Password()),
        central_(route.CentralDatabase(databases), user_, password_) {}

  // Runs one query; returns what went wrong, or the empty text.
  std::string Run() {
    const db::catalogue::SaleKey key = KeyOf(sale_);
    const bench::TextRows terminals = central_.FetchAll(db::catalogue::TerminalByNumber(kTerminal));
    if (terminals.Rows.empty()) return "terminal not found";
    const std::string address = terminals.Value(0, "MCH_IP");

    if (!route_.Relay())
      if (std::string fault = reach_.CheckEchoes(address); !fault.empty()) return fault;

    const std::string database = address + ":" + route_.TerminalPath(queries_++);
    if (database != terminalDatabase_) {
      terminal_.reset();
      terminal_ = std::make_unique<bench::BareSession>(database, user_, password_);
      terminalDatabase_ = database;
      terminal_->Count(bench::kLimboCount);  // as the window's recovery does at every attach
    }
    terminal_->CheckSchema();  // as the command's read group does, so that altered tables are seen
    const bench::TextRows header = terminal_->FetchAll(db::catalogue::SaleHeader(key));
    const bench::TextRows items = terminal_->FetchAll(db::catalogue::SaleItems(key));
    if (header.Rows.size() != 1) return "no sale header";
    if (items.Rows.size() != static_cast<std::size_t>(sale_.Lines)) return "item lines missing";
    return {};
  }

  void Finish(benchmark::State&) const {}

 private:
  const SaleCase& sale_;
  Route& route_;
  std::string user_;
  std::string password_;
  bench::BareSession central_;
  std::unique_ptr<bench::BareSession> terminal_;
  std::string terminalDatabase_;
  int queries_ = 0;
  bench::BareTerminalReach reach_;
};

// The command and the floor one after the other in every iteration, so that both meet the same
// load of the machine: on a busy machine their ratio is steadier than that of separate runs.
// Through the relay, the round trips of the last query of each are reported too.
class QueryPair {
 public:
  QueryPair(BenchDatabases& databases, const QueryCase& query, Route& route)
      : route_(route), command_(databases, query, route), floor_(databases, query, route) {}

  std::string Run() {
    std::string fault = Timed(command_, commandMs_, commandTrips_);
    if (fault.empty()) fault = Timed(floor_, floorMs_, floorTrips_);
    if (pairs_++ == 0) commandMs_ = floorMs_ = 0;  // the first pair opens the connections
    return fault;
  }

  void Finish(benchmark::State& state) const {
    command_.Finish(state);
    if (route_.Relay()) {
      state.counters["command_trips"] = static_cast<double>(commandTrips_);
      state.counters["floor_trips"] = static_cast<double>(floorTrips_);
    }
    if (pairs_ < 2 || floorMs_ <= 0) return;
    state.counters["command_ms"] = commandMs_ / (pairs_ - 1);
    state.counters["floor_ms"] = floorMs_ / (pairs_ - 1);
    state.counters["ratio"] = commandMs_ / floorMs_;
  }

 private:
  template <typename Query>
  std::string Timed(Query& query, double& ms, long& trips) {
    const long tripsBefore = route_.RoundTrips();
    const auto start = std::chrono::steady_clock::now();
    std::string fault = query.Run();
    ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    trips = route_.RoundTrips() - tripsBefore;
    return fault;
  }

  Route& route_;
  QueryCommand command_;
  QueryFloor floor_;
  int pairs_ = 0;
  double commandMs_ = 0;
  double floorMs_ = 0;
  long commandTrips_ = 0;
  long floorTrips_ = 0;
};

// ---- Runs --------------------------------------------------------------------------------

// Sets up, runs one untimed query (it opens the central connection, which then stays open) and
// then the timed ones; a wrong outcome or an error ends the run with its text.
template <typename Query>
void RunQueries(benchmark::State& state, const QueryCase* query) {
  try {
    BenchDatabases databases(*query->Sale);
    std::unique_ptr<bench::DelayingRelay> relay;
    if (query->ThroughRelay) relay = std::make_unique<bench::DelayingRelay>(3050, kRelayDelay);
    Route route(databases, *query, relay.get());
    Query runner(databases, *query, route);
    if (std::string fault = runner.Run(); !fault.empty()) {
      state.SkipWithError(("first query: " + fault).c_str());
      return;
    }
    for (auto _ : state) {
      if (std::string fault = runner.Run(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        break;
      }
    }
    runner.Finish(state);
    state.counters["lines"] = query->Sale->Lines;
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// ---- Soak ----------------------------------------------------------------------------------

// Resident memory of this process, in kB.
double ResidentKb() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024.0);
}

// The query command run again and again on one window: resident memory once the window is up,
// after the warm-up queries, and at the end, with the growth per query after the warm-up.
void RunSoak(benchmark::State& state, const QueryCase* soak) {
  constexpr int kWarmUp = 300;  // more than the lines the query log keeps
  try {
    BenchDatabases databases(*soak->Sale);
    Route route(databases, *soak, nullptr);
    QueryCommand query(databases, *soak, route);
    const double startKb = ResidentKb();
    for (int i = 0; i < kWarmUp; ++i) {
      if (std::string fault = query.Run(); !fault.empty()) {
        state.SkipWithError(("warm-up: " + fault).c_str());
        return;
      }
    }
    const double warmKb = ResidentKb();
    for (auto _ : state) {
      if (std::string fault = query.Run(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
      }
    }
    const double endKb = ResidentKb();
    query.Finish(state);
    state.counters["rss_start_kB"] = startKb;
    state.counters["rss_warm_kB"] = warmKb;
    state.counters["rss_end_kB"] = endKb;
    state.counters["growth_B_per_query"] = (endKb - warmKb) * 1024 / state.iterations();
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
    for (const auto& [name, trips] : CallTrips())
      std::fprintf(stdout, "round trips of the command's last query, %s: %s\n", name.c_str(),
                   trips.c_str());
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

void Register(const char* name, void (*bench)(benchmark::State&, const QueryCase*),
              const QueryCase& query, int iterations) {
  benchmark::RegisterBenchmark(name, bench, &query)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations);
}

const QueryCase kSample{&kSampleSale};
const QueryCase kLarge{&kLargeSale};
const QueryCase kYear{&kYearSale};
const QueryCase kSampleThroughRelay{&kSampleSale, true};
const QueryCase kSampleThroughRelayNewTerminal{&kSampleSale, true, true};

}  // namespace

int main(int argc, char** argv) {
  platform::EndOnCloseSignals();  // a signal ends the benchmarks at once, attached or not
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register("BM_QueryCommand", RunQueries<QueryCommand>, kSample, 200);
  Register("BM_QueryFloor", RunQueries<QueryFloor>, kSample, 200);
  Register("BM_QueryCommand500", RunQueries<QueryCommand>, kLarge, 100);
  Register("BM_QueryFloor500", RunQueries<QueryFloor>, kLarge, 100);
  Register("BM_QueryPair", RunQueries<QueryPair>, kSample, 100);
  Register("BM_QueryPair500", RunQueries<QueryPair>, kLarge, 60);
  Register("BM_QueryPairYear", RunQueries<QueryPair>, kYear, 100);
  Register("BM_RelayPair", RunQueries<QueryPair>, kSampleThroughRelay, 15);
  Register("BM_RelayPairNewTerminal", RunQueries<QueryPair>, kSampleThroughRelayNewTerminal, 10);
  Register("BM_QuerySoak", RunSoak, kSample, 700);  // after 300 warm-up queries
  bench::RegisterWindowSoak();
  bench::RegisterListBenchmarks();
  bench::RegisterSearchBenchmarks();
  RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
