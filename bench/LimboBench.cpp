// What the recovery of transactions in limbo costs when there is none, in round trips through a
// delaying relay: a fresh attachment with and without recovery run at once (as the window runs
// it at every attach), and a query on an attachment that is already open, with and without the
// window's hooks (they run only at an attach and on a held row, so a steady-state query pays
// nothing). The time of an attach includes its detach.
//   varnel_bench --benchmark_filter=Limbo
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/DelayingRelay.h"
#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "db/LimboRecovery.h"
#include "db/SqlConnection.h"
#include "tests/support/FirebirdFixture.h"

namespace {

using testing_support::SampleDb;

struct RelayedDatabase {
  testing_support::FirebirdFixture files;
  bench::DelayingRelay relay{3050, std::chrono::milliseconds(1)};
  std::shared_ptr<db::FirebirdDriver> driver = std::make_shared<db::FirebirdDriver>();
  db::ParamList params = Relayed(SampleDb::Terminal);
  std::string central = Relayed(SampleDb::Central).Value("Database");

  db::ParamList Relayed(SampleDb which) {
    db::ParamList result = files.Params(which);
    const std::string location = result.Value("Database");
    result.SetValue("Database", "127.0.0.1/" + std::to_string(relay.Port()) +
                                    location.substr(location.find(':')));
    return result;
  }

  // Recovery as the window hooks it onto a connection.
  void Hook(db::TSQLConnection& connection) {
    auto recover = [this](db::TSQLConnection& opened) {
      db::LimboRecovery recovery(*driver, params, central);
      return !recovery.Recover(opened.Session(), opened.Params.Value("Database")).Resolved.empty();
    };
    connection.AfterOpen = [recover](db::TSQLConnection& opened) { recover(opened); };
    connection.OnRowsHeld = recover;
  }
};

void BM_LimboFirstAttach(benchmark::State& state, bool withRecovery) {
  RelayedDatabase database;
  long trips = 0;
  for (auto _ : state) {
    db::TSQLConnection connection("terminal", database.driver);
    connection.Params = database.params;
    if (withRecovery) database.Hook(connection);
    const long before = database.relay.RoundTrips();
    connection.Open();
    trips += database.relay.RoundTrips() - before;
  }
  state.counters["trips"] = static_cast<double>(trips) / static_cast<double>(state.iterations());
}

void BM_LimboSteadyQuery(benchmark::State& state, bool withRecovery) {
  RelayedDatabase database;
  db::TSQLConnection connection("terminal", database.driver);
  connection.Params = database.params;
  if (withRecovery) database.Hook(connection);
  connection.Open();
  const db::Statement query = db::catalogue::SaleHeader({"114/03/15", "000100002"});
  connection.Query(query);  // prepares once
  long trips = 0;
  for (auto _ : state) {
    const long before = database.relay.RoundTrips();
    connection.Query(query);
    trips += database.relay.RoundTrips() - before;
  }
  state.counters["trips"] = static_cast<double>(trips) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_LimboFirstAttach, Plain, false)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LimboFirstAttach, WithRecovery, true)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LimboSteadyQuery, Plain, false)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LimboSteadyQuery, WithRecovery, true)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
