// A correction's writes: the statements of the member save and of the by-invoice command (its
// one line) in one two-phase transaction over the terminal and the central database (as the
// window writes them), against the same statements each committed by itself, bare through the
// client library (as they were written before). Both run in every iteration on sessions kept
// open, as the window keeps its connections, against the local Firebird server; the ratio
// two-phase / one by one is reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BareClient.h"
#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "db/SqlConnection.h"
#include "db/TwoPhaseTransaction.h"
#include "tests/support/FirebirdFixture.h"

namespace {

using testing_support::FirebirdFixture;
using testing_support::SampleDb;

enum class Correction { MemberSave, ByInvoice };

const db::catalogue::SaleKey kSale{"114/03/15", "000100002"};

// The statements of a correction and the connection each goes to: true for the terminal. Each
// terminal update is written as the window writes it, onto the row as it was loaded: the values
// the correction itself writes, which the rows hold from the setup on.
std::vector<std::pair<bool, db::Statement>> StatementsOf(Correction correction) {
  namespace catalogue = db::catalogue;
  if (correction == Correction::MemberSave)
    return {{true, catalogue::IfUnchanged(catalogue::SetSaleMember(kSale, "12345", "WL12345"),
                                          {{"CST_NO", "12345"}, {"IC_CARD", "WL12345"}})},
            {false, catalogue::InsertPointHistory(kSale, "12345", 499, "2026/12/15")}};
  return {
      {true, catalogue::IfUnchanged(catalogue::SetSaleInvoiceKind(kSale, "7"), {{"INV3_SW", "7"}})},
      {true, catalogue::IfUnchanged(catalogue::SetItemInvoiceNumber(kSale, 3, "CD11111111"),
                                    {{"CO_NAME", "CD11111111"}})},
      {false, catalogue::InsertBusNumHistory(kSale, "12345675", "2026/12/15")}};
}

// Puts into sale 00002 the values every correction of the benchmark writes.
void WriteCorrectedValues(FirebirdFixture& databases) {
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = '12345', IC_CARD = 'WL12345', INV3_SW = '7'"
                    " WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100002'");
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAST SET CO_NAME = 'CD11111111'"
                    " WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100002' AND SAL_SEQ = 3");
}

// The two connections as the window holds them, writing through the two-phase transaction.
class TwoPhaseWrites {
 public:
  explicit TwoPhaseWrites(FirebirdFixture& databases) {
    terminal_.Params = databases.Params(SampleDb::Terminal);
    central_.Params = databases.Params(SampleDb::Central);
  }

  void Run(Correction correction) {
    std::vector<db::TransactionStep> statements;
    for (auto& [onTerminal, statement] : StatementsOf(correction))
      statements.push_back(onTerminal
                               ? db::TransactionStep{&terminalUpdate_, std::move(statement), 1}
                               : db::TransactionStep{&centralUpdate_, std::move(statement)});
    db::ExecuteInOneTransaction(statements);
  }

 private:
  std::shared_ptr<db::ISqlDriver> driver_ = std::make_shared<db::FirebirdDriver>();
  db::TSQLConnection terminal_{"SQLCon_Loc", driver_};
  db::TSQLConnection central_{"SQLConnection1", driver_};
  db::TSQLQuery terminalUpdate_{terminal_};
  db::TSQLQuery centralUpdate_{central_};
};

// The same statements on two bare sessions, each committed as soon as it ran.
class OneByOneWrites {
 public:
  explicit OneByOneWrites(FirebirdFixture& databases)
      : terminal_(Open(databases, SampleDb::Terminal)),
        central_(Open(databases, SampleDb::Central)) {}

  void Run(Correction correction) {
    for (const auto& [onTerminal, statement] : StatementsOf(correction))
      (onTerminal ? terminal_ : central_).Execute(statement);
  }

 private:
  static bench::BareSession Open(FirebirdFixture& databases, SampleDb which) {
    const db::ParamList params = databases.Params(which);
    return bench::BareSession(params.Value("Database"), params.Value("User_Name"),
                              params.Value("Password"));
  }

  bench::BareSession terminal_;
  bench::BareSession central_;
};

template <typename Writes>
double TimedMs(Writes& writes, Correction correction) {
  const auto start = std::chrono::steady_clock::now();
  writes.Run(correction);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Both ways in every iteration, in turn, so that both meet the same load of the machine; the
// first iteration (statements seen for the first time by the server) is not counted.
void BM_CorrectionPair(benchmark::State& state, Correction correction) {
  try {
    FirebirdFixture databases;
    WriteCorrectedValues(databases);
    TwoPhaseWrites twoPhase(databases);
    OneByOneWrites oneByOne(databases);
    twoPhase.Run(correction);
    oneByOne.Run(correction);
    double twoPhaseMs = 0, oneByOneMs = 0;
    for (auto _ : state) {
      twoPhaseMs += TimedMs(twoPhase, correction);
      oneByOneMs += TimedMs(oneByOne, correction);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["two_phase_ms"] = twoPhaseMs / n;
    state.counters["one_by_one_ms"] = oneByOneMs / n;
    state.counters["ratio"] = twoPhaseMs / oneByOneMs;
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

BENCHMARK_CAPTURE(BM_CorrectionPair, MemberSave, Correction::MemberSave)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(BM_CorrectionPair, ByInvoice, Correction::ByInvoice)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

}  // namespace
