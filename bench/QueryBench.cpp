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
#include <soci/soci.h>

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
#include "db/Catalogue.h"
#include "db/ConnectionProfile.h"
#include "platform/IcmpEcho.h"
#include "platform/QtBig5.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"
#include "tests/support/WindowFixture.h"

namespace {

using testsupport::FirebirdFixture;
using testsupport::SampleDb;

const char* const kSaleDate = "114/03/15";
const char* const kTerminal = "0001";

struct SaleCase {
  const char* SaleNo;  // the sale number as typed, after the terminal number
  int Lines;           // item lines the query must load
};

const SaleCase kSampleSale{"00002", 3};
const SaleCase kLargeSale{"00900", 500};

db::catalogue::SaleKey KeyOf(const SaleCase& sale) {
  return {kSaleDate, std::string(kTerminal) + sale.SaleNo};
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

// The benchmark's own copies of the sample databases, with the large sale added.
struct BenchDatabases {
  BenchDatabases() { AddLargeSale(files); }
  FirebirdFixture files;
};

// ---- The command ---------------------------------------------------------------------------

// The window with its real driver and echo client, settings beside the databases and the sale
// key typed in. Link detection stays off, as at start: on a busy machine a loopback answer may
// take a millisecond, which the window counts as a failed link.
class QueryCommand {
 public:
  QueryCommand(BenchDatabases& databases, const SaleCase& sale) : sale_(sale) {
    const std::string dir = databases.files.Dir();
    databases.files.WriteSettingsFiles(dir);
    app::TFormServices services = app::RealServices();
    services.Spooler =
        std::make_shared<testing_support::PrinterListSpooler>(std::vector<std::string>{});
    services.Dialogs = dialogs_;
    services.SettingsDir = dir;
    const std::string profileFile = dir + "/dbxconnections.ini";
    services.LoadProfile = [profileFile](const std::string& name) {
      return db::ReadConnectionProfile(profileFile, name);
    };
    window_ = std::make_unique<app::TFormVarnel>(std::move(services));
    window_->show();
    QApplication::setActiveWindow(window_.get());
    if (!QTest::qWaitForWindowActive(window_.get()))
      throw std::runtime_error("the window did not become active");
    window_->MaskEdit1->setText(QString::fromLatin1(kSaleDate));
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

// The connection string the Firebird driver forms from Database, User_Name and Password.
std::string ConnectString(const std::string& database, const std::string& user,
                          const std::string& password) {
  return "service=\"" + database + "\" user=\"" + user + "\" password=\"" + password + "\" ";
}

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
    default:
      throw std::runtime_error("unexpected column type of " +
                               row.get_properties(column).get_name());
  }
}

struct TextRows {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;

  const std::string& Value(std::size_t row, const std::string& name) const {
    for (std::size_t column = 0; column < Names.size(); ++column)
      if (Names[column] == name) return Rows.at(row).at(column);
    throw std::runtime_error("no column " + name);
  }
};

// Runs a catalogue statement (text parameters bound by name) and fetches every row as text.
TextRows FetchAll(soci::session& sql, const db::TStatement& statement) {
  soci::row row;
  soci::statement cursor(sql);
  cursor.exchange(soci::into(row));
  for (const db::TParam& param : statement.Params)
    cursor.exchange(soci::use(std::get<std::string>(param.Value), param.Name));
  cursor.alloc();
  cursor.prepare(statement.Sql);
  cursor.define_and_bind();
  TextRows result;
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

// The query's work without the window: the central session is opened once and kept, as the
// window keeps its central connection; the terminal session is opened and closed every time.
class QueryFloor {
 public:
  QueryFloor(BenchDatabases& databases, const SaleCase& sale)
      : sale_(sale),
        terminalPath_(databases.files.TerminalPath()),
        user_(databases.files.Params(SampleDb::Central).Value("User_Name")),
        password_(databases.files.Password()),
        central_(soci::firebird,
                 ConnectString(databases.files.Params(SampleDb::Central).Value("Database"), user_,
                               password_)) {
    echo_.OnReply = [this](const platform::TReplyStatus& status) { lastReply_ = status; };
  }

  // Runs one query; returns what went wrong, or the empty text.
  std::string Run() {
    const db::catalogue::SaleKey key = KeyOf(sale_);
    const TextRows terminals = FetchAll(central_, db::catalogue::TerminalByNumber(kTerminal));
    central_.commit();
    if (terminals.Rows.empty()) return "terminal not found";
    const std::string address = terminals.Value(0, "MCH_IP");

    echo_.Host = address;
    echo_.ReceiveTimeout = 1000;
    for (int echo = 0; echo < 4; ++echo) {
      echo_.Ping();
      if (lastReply_.ReplyStatusType != platform::TReplyStatusType::Echo)
        return "echo not answered";
    }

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
  platform::TIdIcmpClient echo_;
  platform::TReplyStatus lastReply_;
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
    BenchDatabases databases;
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
void RunSoak(benchmark::State& state, const SaleCase* sale) {
  constexpr int kWarmUp = 300;  // more than the lines the query log keeps
  try {
    BenchDatabases databases;
    QueryCommand query(databases, *sale);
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
  Register("BM_QuerySoak", RunSoak, kSampleSale, 700);  // after 300 warm-up queries
  RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
