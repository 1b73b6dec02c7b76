/*
 * Runs corrections of one sale in child processes, each under a fault drawn from a shuffled round,
 * and tallies what was left behind. The child and the later checking program connect through two
 * relays, which can cut either line. Calibrate first measures a faultless run, because the random
 * faults are drawn over its duration and message counts. For each correction RunOne reads the
 * sale, injects the fault, lets a fresh program recover and query, then compares the sale and its
 * history with the states before and after a full correction. SoakTable prints the tallies.
 */
#include "tests/support/FaultSoak.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "db/LimboRecovery.h"
#include "db/SqlConnection.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/DyingCorrection.h"
#include "tests/support/FirebirdFixture.h"

namespace testing_support {
namespace {

using Step = db::TwoPhaseTransaction::Step;

const db::catalogue::SaleKey kSale{"114/03/15", "000100002"};
// Run deals these out in shuffled rounds, so a kind missing from this list would not be injected.
const FaultKind kEveryKind[] = {FaultKind::KillAfterStatement,    FaultKind::KillAfterFirstPrepare,
                                FaultKind::KillAfterBothPrepares, FaultKind::KillAfterFirstCommit,
                                FaultKind::KillAtRandomInstant,   FaultKind::TerminalLineCut,
                                FaultKind::CentralLineCut,        FaultKind::DatabaseShutDown};

// The columns of sale 00002 the corrections write.
struct SaleLine {
  std::string CoName, TrnCode;
  bool operator==(const SaleLine&) const = default;
};
// Compared as a whole to tell a written sale from an untouched one, so a column a correction
// changes must be here to be checked.
struct Sale {
  std::string CstNo, IcCard, CoNo, Inv3Sw, TrnCode;
  std::vector<SaleLine> Lines;
  bool operator==(const Sale&) const = default;
  std::string Text() const {
    std::string text = CstNo + "|" + IcCard + "|" + CoNo + "|" + Inv3Sw + "|" + TrnCode;
    for (const SaleLine& line : Lines) text += " / " + line.CoName + "|" + line.TrnCode;
    return text;
  }
};

const std::vector<db::TParam> kSaleParams = {{"SAL_DATE", kSale.SalDate}, {"SAL_NO", kSale.SalNo}};

// NULL is read as an empty string, so the two compare equal. Lines come in SAL_SEQ order, because
// Sale compares them by position. A missing sale makes at(0) throw.
Sale ReadSale(FirebirdFixture& databases) {
  const db::RowSet header = databases.Query(
      SampleDb::Terminal,
      "SELECT COALESCE(CST_NO, ''), COALESCE(IC_CARD, ''), COALESCE(TRIM(CO_NO), ''),"
      " COALESCE(INV3_SW, ''), COALESCE(TRN_CODE, '') FROM LOC_MAIN"
      " WHERE SAL_DATE = :SAL_DATE AND SAL_NO = :SAL_NO",
      kSaleParams);
  const auto& h = header.Rows.at(0);
  Sale sale{h[0].Text, h[1].Text, h[2].Text, h[3].Text, h[4].Text, {}};
  for (const auto& line :
       databases
           .Query(SampleDb::Terminal,
                  "SELECT COALESCE(TRIM(CO_NAME), ''), COALESCE(TRN_CODE, '') FROM LOC_MAST"
                  " WHERE SAL_DATE = :SAL_DATE AND SAL_NO = :SAL_NO ORDER BY SAL_SEQ",
                  kSaleParams)
           .Rows)
    sale.Lines.push_back({line[0].Text, line[1].Text});
  return sale;
}

// One correction with values of its own, and the sale as it is once the correction is written.
struct Correction {
  // Executed in this order. The terminal's statements come first and the central history row last.
  std::vector<std::pair<SampleDb, db::Statement>> Statements;
  const char* HistoryTable;
  std::string Marker;  // the history row's CHG_DATE, unique to the correction
  Sale Written;
};

// Builds the statements and the expected sale side by side, so a change to one branch must be made
// to both. Values come from index, which makes each correction differ from the one before: index
// 12 gives digits 00000012, member M00000012, number SK00000012 and marker S000000012.
Correction MakeCorrection(int kind, int index, const Sale& before) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", index % 100000000);
  char marker[16];
  std::snprintf(marker, sizeof marker, "S%09d", index);
  // The expected sale starts as a copy of the current one, and each case overwrites just the
  // columns it writes.
  Correction c{{}, "BUSNUM_PACK_HIST", marker, before};
  // All four kinds are expected to leave the header's TRN_CODE empty.
  c.Written.TrnCode = "";
  auto history = [&](const std::string& coNo) {
    return std::make_pair(SampleDb::Central,
                          db::catalogue::InsertBusNumHistory(kSale, coNo, c.Marker));
  };
  const std::string number = std::string("SK") + digits;
  // Switches to a kind other than the current one: 7 becomes 3, and anything else becomes 7. A
  // correction that changed nothing could not be told from one rolled back.
  const std::string kindCode = before.Inv3Sw == "7" ? "3" : "7";
  switch (kind) {
    case 0: {  // member card
      const std::string member = std::string("M") + digits;
      c.Statements = {
          {SampleDb::Terminal, db::catalogue::SetSaleMember(kSale, member, member)},
          {SampleDb::Central, db::catalogue::InsertPointHistory(kSale, member, 1, c.Marker)}};
      c.HistoryTable = "POINT_PACK_HIST";
      c.Written.CstNo = c.Written.IcCard = member;
      break;
    }
    case 1:  // business number
      c.Statements = {{SampleDb::Terminal, db::catalogue::SetSaleBusinessNumber(kSale, digits)},
                      history(digits)};
      c.Written.CoNo = digits;
      break;
    case 2:  // invoice kind and number of every line
      c.Statements = {{SampleDb::Terminal, db::catalogue::SetSaleInvoiceKind(kSale, kindCode)},
                      {SampleDb::Terminal, db::catalogue::SetItemsInvoiceNumber(kSale, number)},
                      history(before.CoNo)};
      c.Written.Inv3Sw = kindCode;
      // The empty string is the line's TRN_CODE, expected to be cleared along with the new number.
      for (SaleLine& line : c.Written.Lines) line = {number, ""};
      break;
    default: {  // invoice kind and number of the lines of one invoice
      // The first line's number picks the invoice. Lines that carry another number must stay as
      // they were.
      const std::string old = before.Lines.at(0).CoName;
      c.Statements = {
          {SampleDb::Terminal, db::catalogue::SetSaleInvoiceKind(kSale, kindCode)},
          {SampleDb::Terminal, db::catalogue::SetInvoiceItemsInvoiceNumber(kSale, number, old)},
          history(before.CoNo)};
      c.Written.Inv3Sw = kindCode;
      for (SaleLine& line : c.Written.Lines)
        if (line.CoName == old) line = {number, ""};
      break;
    }
  }
  return c;
}

int MicrosecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

void SleepMicroseconds(long microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

class Soak {
 public:
  Soak()
      : terminal_(Via(terminalRelay_, SampleDb::Terminal)),
        central_(Via(centralRelay_, SampleDb::Central)) {}

  SoakResult Run(int corrections, unsigned seed) {
    // The same seed repeats the order of faults and the drawn values, but not the exact instants
    // at which timed faults land.
    random_.seed(seed);
    SoakResult result;
    const auto start = std::chrono::steady_clock::now();
    // Must come before the loop, since RunOne draws from what it measures.
    Calibrate();
    std::vector<FaultKind> round;
    for (int i = 0; i < corrections; ++i) {
      // Each round holds all eight kinds once. A run of 20 corrections gives every kind two turns
      // and four of them a third.
      if (round.empty()) {
        round.assign(std::begin(kEveryKind), std::end(kEveryKind));
        std::shuffle(round.begin(), round.end(), random_);
      }
      const FaultKind fault = round.back();
      round.pop_back();
      // Index 0 went to the calibration run, so numbering starts at 1 and no marker repeats.
      if (!RunOne(i + 1, fault, result)) break;
    }
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.LifeMilliseconds = lifeMicroseconds_ / 1000;
    result.ShutDownMilliseconds = shutDownMicroseconds_ / 1000;
    result.TerminalMessages = terminalMessages_;
    result.CentralMessages = centralMessages_;
    return result;
  }

 private:
  db::ParamList Via(CuttingRelay& relay, SampleDb which) {
    db::ParamList params = databases_.Params(which);
    const std::string location = params.Value("Database");
    params.SetValue("Database", "127.0.0.1/" + std::to_string(relay.Port()) +
                                    location.substr(location.find(':')));
    return params;
  }

  // Runs one correction without a fault, to learn how many messages each line carries for one
  // and how long it takes: the faults are drawn over those.
  void Calibrate() {
    // The relays count over their whole life, so the messages of one correction are the difference
    // from here.
    const long terminalStart = terminalRelay_.Messages(), centralStart = centralRelay_.Messages();
    // The empty kill point has count 0, so this child runs through to its commit.
    RunDyingCorrection(databases_,
                       {terminal_, central_, MakeCorrection(0, 0, ReadSale(databases_)).Statements},
                       {}, [this](pid_t child, const std::function<void()>& release) {
                         const auto start = std::chrono::steady_clock::now();
                         release();
                         // WNOWAIT leaves the ended child to be reaped by RunDyingCorrection,
                         // whose waitpid needs its status.
                         siginfo_t info;
                         ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
                         lifeMicroseconds_ = MicrosecondsSince(start);
                       });
    const auto start = std::chrono::steady_clock::now();
    // One timing of the central database serves for both. It is back online before the first
    // fault.
    databases_.ShutDown(SampleDb::Central);
    shutDownMicroseconds_ = MicrosecondsSince(start);
    databases_.BringOnline(SampleDb::Central);
    // Includes the messages of attaching, so a line cut can also fall before the child is
    // released.
    terminalMessages_ = static_cast<int>(terminalRelay_.Messages() - terminalStart);
    centralMessages_ = static_cast<int>(centralRelay_.Messages() - centralStart);
  }

  // Both ends are included.
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Runs one correction under the fault and checks what it left; false when the soak cannot go
  // on (a transaction stays in limbo).
  bool RunOne(int index, FaultKind fault, SoakResult& result) {
    SoakRow& row = result.Rows[fault];
    ++row.Injected;
    const Sale before = ReadSale(databases_);
    const Correction correction = MakeCorrection(Uniform(0, 3), index, before);
    // Stays at count 0 for the timed, line and shutdown faults, whose child does not kill itself.
    KillPoint at;
    WhileRunning during;
    switch (fault) {
      case FaultKind::KillAfterStatement:
        // A correction has two or three statements, so the upper end depends on the kind drawn.
        at = {Step::Executed, Uniform(1, static_cast<int>(correction.Statements.size()))};
        break;
      case FaultKind::KillAfterFirstPrepare:
        at = {Step::Prepared, 1};
        break;
      case FaultKind::KillAfterBothPrepares:
        at = {Step::Prepared, 2};
        break;
      case FaultKind::KillAfterFirstCommit:
        // The first part is committed and the second only prepared, so recovery has to finish the
        // second.
        at = {Step::Committed, 1};
        break;
      case FaultKind::KillAtRandomInstant:
        during = [this](pid_t child, const std::function<void()>& release) {
          release();
          // Counted from the release. The child may already have ended by then, and the outcome is
          // then what it reported.
          SleepMicroseconds(Uniform(0, lifeMicroseconds_));
          ::kill(child, SIGKILL);
        };
        break;
      case FaultKind::TerminalLineCut:
        // Armed before the child is started, so message 1 is the first one it sends while
        // attaching.
        terminalRelay_.CutAtMessage(Uniform(1, terminalMessages_));
        break;
      case FaultKind::CentralLineCut:
        centralRelay_.CutAtMessage(Uniform(1, centralMessages_));
        break;
      case FaultKind::DatabaseShutDown: {
        // gfix takes a while to shut the database down: the correction starts at a random
        // instant around the time it takes, so that the shutdown lands before, during or after.
        const SampleDb which = Uniform(0, 1) ? SampleDb::Terminal : SampleDb::Central;
        during = [this, which](pid_t, const std::function<void()>& release) {
          std::thread shutting([this, which] {
            databases_.ShutDown(which);
            databases_.BringOnline(which);
          });
          const int shutDown = shutDownMicroseconds_, life = lifeMicroseconds_;
          // With a shutdown of 100000 and a life of 50000 microseconds, the wait is between 25000
          // and 125000. The max keeps the lower end from going negative when corrections are slow.
          SleepMicroseconds(Uniform(std::max(0, shutDown - 3 * life / 2), shutDown + life / 2));
          release();
          // The database must be online again before the checks below, and the thread uses
          // databases_ and which.
          shutting.join();
        };
        break;
      }
    }
    const ChildEnd told =
        RunDyingCorrection(databases_, {terminal_, central_, correction.Statements}, at, during);
    // A cut not reached yet would otherwise hit the next program's connections.
    terminalRelay_.CutAtMessage(0);
    centralRelay_.CutAtMessage(0);

    const std::string where = std::string(NameOf(fault)) + " #" + std::to_string(index) + ": ";
    // Comes before the limbo count and the comparison, because opening these connections is what
    // runs recovery.
    if (!NextProgramQueriesTheSale()) {
      ++row.QueryFailed;
      result.Problems.push_back(where + "the next query of the sale failed: " + lastError_);
    }
    const int limbo =
        databases_.LimboCount(SampleDb::Terminal) + databases_.LimboCount(SampleDb::Central);
    if (limbo > 0) {
      ++row.LeftInLimbo;
      result.Problems.push_back(where + std::to_string(limbo) + " part(s) left in limbo");
      // Ends the soak, since an unresolved transaction could hold the sale's rows against later
      // corrections. This one is counted in neither the committed nor the rolled back column.
      return false;
    }
    const Sale after = ReadSale(databases_);
    const long long history =
        static_cast<long long>(databases_
                                   .Query(SampleDb::Central,
                                          std::string("SELECT COUNT(*) FROM ") +
                                              correction.HistoryTable + " WHERE CHG_DATE = :MARKER",
                                          {{"MARKER", correction.Marker}})
                                   .Rows.at(0)
                                   .at(0)
                                   .Number);
    // Both databases must agree. One history row with an unchanged sale is neither written nor
    // untouched, so it counts as half written.
    const bool written = history == 1 && after == correction.Written;
    const bool untouched = history == 0 && after == before;
    // A half-written result is left out here, as no answer to the program would match it.
    if (written || untouched) CountTold(told, written, where, row, result);
    if (written) {
      ++row.Committed;
    } else if (untouched) {
      ++row.RolledBack;
    } else {
      ++row.HalfWritten;
      result.Problems.push_back(where + "half written: " + std::to_string(history) +
                                " history row(s), sale " + after.Text() + ", before " +
                                before.Text() + ", written " + correction.Written.Text());
    }
    return true;
  }

  // What the correction's program was told, against what it left.
  static void CountTold(ChildEnd told, bool written, const std::string& where, SoakRow& row,
                        SoakResult& result) {
    switch (told) {
      // A killed child reported nothing, so there is nothing to compare.
      case ChildEnd::Killed:
        return;
      case ChildEnd::Committed:
        ++row.ToldDone;
        if (!written) {
          ++row.ToldDoneNothingWritten;
          result.Problems.push_back(where + "told done, nothing written");
        }
        return;
      case ChildEnd::Failed:
        ++row.ToldFailed;
        if (written) {
          ++row.ToldFailedWritten;
          result.Problems.push_back(where + "told failed, written");
        }
        return;
      case ChildEnd::InDoubt:
        ++row.ToldInDoubt;
        // Either outcome is acceptable when in doubt, so they are counted apart and no problem is
        // noted.
        ++(written ? row.InDoubtCommitted : row.InDoubtRolledBack);
        return;
    }
  }

  // A fresh program instance: attaches both databases (recovery runs at each attach, and when a
  // query meets a held row, as in the window) and queries the sale and its history.
  bool NextProgramQueriesTheSale() {
    // A driver of its own, with no state carried over from an earlier correction.
    auto driver = std::make_shared<db::FirebirdDriver>();
    db::TSQLConnection central("central", driver), terminal("terminal", driver);
    central.Params = central_;
    terminal.Params = terminal_;
    // Tells the caller whether held rows may be free now. An exception is kept as text and turned
    // into false, so a failed recovery shows up through the queries that follow.
    auto recover = [&](db::TSQLConnection& connection) {
      try {
        db::LimboRecovery recovery(*driver, central_, central_.Value("Database"));
        return recovery.Recover(connection.Session(), connection.Params.Value("Database"))
            .RowsMayBeFree();
      } catch (const std::exception& error) {
        lastError_ = std::string("recovery: ") + error.what();
        return false;
      }
    };
    for (db::TSQLConnection* connection : {&central, &terminal}) {
      // Set before Open, or the recovery at attach would not run. The hooks refer to locals of
      // this function, as do the connections.
      connection->AfterOpen = [recover](db::TSQLConnection& opened) { recover(opened); };
      connection->OnRowsHeld = recover;
    }
    try {
      central.Open();
      terminal.Open();
      const db::ReadScope reads(terminal);
      // The header has to be found. The items and the history only have to be readable without an
      // exception.
      const bool found = !terminal.Query(db::catalogue::SaleHeader(kSale)).Rows.empty();
      terminal.Query(db::catalogue::SaleItems(kSale));
      central.Query(db::catalogue::CorrectionHistory(kSale));
      if (!found) lastError_ = "the sale is gone";
      return found;
    } catch (const std::exception& error) {
      lastError_ = error.what();
      return false;
    }
  }

  // Order matters: terminal_ and central_ are built from the fixture and the relays, so those must
  // be declared first.
  FirebirdFixture databases_;
  CuttingRelay terminalRelay_;
  CuttingRelay centralRelay_;
  db::ParamList terminal_;
  db::ParamList central_;
  std::mt19937 random_;
  std::string lastError_;
  // This and the next three are starting values that Calibrate replaces with measured ones.
  int shutDownMicroseconds_ = 100000;  // of gfix shutting a database down
  int lifeMicroseconds_ = 50000;  // of a correction, from its program having attached to its end
  int terminalMessages_ = 12;     // of one correction on each line
  int centralMessages_ = 10;
};

}  // namespace

// These texts head the problem lines and fill the first table column, which is 32 characters wide;
// a longer name would push its row out of line.
const char* NameOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::KillAfterStatement:
      return "killed after statement k";
    case FaultKind::KillAfterFirstPrepare:
      return "killed after prepare of part 1";
    case FaultKind::KillAfterBothPrepares:
      return "killed after both prepares";
    case FaultKind::KillAfterFirstCommit:
      return "killed after commit of part 1";
    case FaultKind::KillAtRandomInstant:
      return "killed at a random instant";
    case FaultKind::TerminalLineCut:
      return "terminal line cut at message k";
    case FaultKind::CentralLineCut:
      return "central line cut at message k";
    case FaultKind::DatabaseShutDown:
      return "database shut down (restart)";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

SoakResult RunFaultSoak(int corrections, unsigned seed) { return Soak().Run(corrections, seed); }

namespace {

// The sum of every fault kind's row.
SoakRow Total(const SoakResult& result) {
  // A counter added to SoakRow must be added here too, or the total row will leave it out.
  SoakRow total;
  for (const auto& [kind, row] : result.Rows) {
    total.Injected += row.Injected;
    total.Committed += row.Committed;
    total.RolledBack += row.RolledBack;
    total.LeftInLimbo += row.LeftInLimbo;
    total.HalfWritten += row.HalfWritten;
    total.QueryFailed += row.QueryFailed;
    total.ToldDone += row.ToldDone;
    total.ToldFailed += row.ToldFailed;
    total.ToldInDoubt += row.ToldInDoubt;
    total.InDoubtCommitted += row.InDoubtCommitted;
    total.InDoubtRolledBack += row.InDoubtRolledBack;
    total.ToldDoneNothingWritten += row.ToldDoneNothingWritten;
    total.ToldFailedWritten += row.ToldFailedWritten;
  }
  return total;
}

// Prints one line of each table for every fault kind and the total.
template <typename PrintRow>
void EveryRow(const SoakResult& result, std::ostringstream& out, PrintRow&& print) {
  // The callback formats into this buffer and is given its size, so a longer line is cut off
  // instead of overrunning it.
  char line[256];
  for (const auto& [kind, row] : result.Rows) {
    print(line, sizeof line, NameOf(kind), row);
    out << line;
  }
  print(line, sizeof line, "total", Total(result));
  out << line;
}

}  // namespace

std::string SoakTable(const SoakResult& result) {
  std::ostringstream out;
  char line[256];
  // The widths must match those of the row format below, or headings and numbers drift apart.
  std::snprintf(line, sizeof line, "%-32s %8s %9s %11s %8s %12s\n", "fault kind", "injected",
                "committed", "rolled back", "in limbo", "half written");
  out << line;
  EveryRow(result, out, [](char* text, std::size_t size, const char* name, const SoakRow& row) {
    std::snprintf(text, size, "%-32s %8d %9d %11d %8d %12d\n", name, row.Injected, row.Committed,
                  row.RolledBack, row.LeftInLimbo, row.HalfWritten);
  });
  // The two columns in brackets split the in doubt column by what was found in the databases
  // afterwards.
  std::snprintf(line, sizeof line, "\n%-32s %5s %7s %9s %13s %15s %21s %18s\n",
                "what the program was told", "done", "failed", "in doubt", "(committed,",
                "rolled back)", "done, nothing written", "failed, written");
  out << line;
  EveryRow(result, out, [](char* text, std::size_t size, const char* name, const SoakRow& row) {
    std::snprintf(text, size, "%-32s %5d %7d %9d %13d %15d %21d %18d\n", name, row.ToldDone,
                  row.ToldFailed, row.ToldInDoubt, row.InDoubtCommitted, row.InDoubtRolledBack,
                  row.ToldDoneNothingWritten, row.ToldFailedWritten);
  });
  out << "(a program killed is told nothing)\n";
  // Failed queries have no column of their own, so their sum over all kinds is given here.
  out << "next query of the sale failed: " << Total(result).QueryFailed << "; " << result.Seconds
      << " s; a correction takes " << result.LifeMilliseconds << " ms once attached and sends "
      << result.TerminalMessages << " messages to the terminal, " << result.CentralMessages
      << " to the central server; a shutdown takes " << result.ShutDownMilliseconds << " ms\n";
  // Each problem starts with its fault and correction number, which leads back to the case.
  for (const std::string& problem : result.Problems) out << "  " << problem << "\n";
  return out.str();
}

}  // namespace testing_support
