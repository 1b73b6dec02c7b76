// The search of a day over every terminal, on 100 terminals generated on the local server: one
// terminal database holds every terminal's day (SAL_NO begins with the terminal number), each
// terminal has an address of its own in 127.24.0.0/16 of a network namespace the benchmark makes,
// reached through a relay there (a third of them through one that holds every chunk 15 ms each
// way), and 5 terminals are a far host that answers echoes and drops every TCP answer. The search
// runs with its threads in that namespace, as the program runs on a back-office PC.
//   BM_SearchSlowestAlone  each delayed terminal searched alone: the slowest of them;
//   BM_SearchTerminals/N   the search over terminals 1 to N (1, 10, 100), one sale matching,
//                          8 at once; peak memory above the start as a counter;
//   BM_SearchEverySale     the search over 100 terminals with an empty text (every sale found);
//   BM_SearchCancel        a search of 100 terminals cancelled when 40 have ended: the cancel
//                          call, the workers' end and the last attachment gone from the server.
// Sales per terminal and lines per sale: VARNEL_SEARCH_SALES (600), VARNEL_SEARCH_LINES (10).
#include "bench/SearchBench.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/DelayingRelay.h"
#include "db/FirebirdDriver.h"
#include "desk/TerminalSearch.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FarHost.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/TcpRelay.h"

namespace bench {
namespace {

using testing_support::FarHostNetwork;
using testing_support::FirebirdFixture;
using testing_support::NetworkNamespaceVisit;
using testing_support::SampleDb;
using Clock = std::chrono::steady_clock;

constexpr int kTerminals = 100;
constexpr int kConnectSeconds = 5;
const std::string kDay = "114/06/01";

bool NeverAnswers(int n) { return n % 20 == 0; }
bool Delayed(int n) { return n % 3 == 0 && !NeverAnswers(n); }

// The terminals, their relays and the day, made once for every benchmark of the run.
struct SearchWorld {
  SearchWorld() {
    skip = CreateNetworkWithSwitchedOffHost(network);
    if (!skip.empty()) return;
    const int sales = FromEnvironment("VARNEL_SEARCH_SALES", 600);
    const int lines = FromEnvironment("VARNEL_SEARCH_LINES", 10);
    const Clock::time_point start = Clock::now();
    for (int n = 1; n <= kTerminals; ++n)
      testing_support::AddDayOfSales(databases, kDay, n, n, sales, lines);
    std::fprintf(stdout, "generated %d terminals x %d sales x %d lines in %.1f s\n", kTerminals,
                 sales, lines, std::chrono::duration<double>(Clock::now() - start).count());
    central = std::make_unique<testing_support::TcpRelay>("127.24.0.250", 3050, network.Near());
    for (int n = 1; n <= kTerminals; ++n) {
      std::string address = "127.24.0." + std::to_string(n);
      if (NeverAnswers(n))
        address = FarHostNetwork::kFarAddress;
      else if (Delayed(n))
        delayed.push_back(std::make_unique<DelayingRelay>(3050, std::chrono::milliseconds(15),
                                                          address, 3050, network.Near()));
      else
        relays.push_back(
            std::make_unique<testing_support::TcpRelay>(address, 3050, network.Near()));
      testing_support::AddTerminal(databases, TerminalNumber(n), address);
    }
  }

  desk::SearchSettings Settings() {
    desk::SearchSettings settings = RealSearchSettings(databases, "127.24.0.250");
    settings.Reach.Timeouts.ConnectSeconds = kConnectSeconds;
    return settings;
  }

  int OtherAttachments() {
    return static_cast<int>(databases
                                .Query(SampleDb::Terminal,
                                       "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE"
                                       " MON$SYSTEM_FLAG = 0 AND"
                                       " MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
                                .Rows.at(0)
                                .at(0)
                                .Number);
  }

  FirebirdFixture databases;
  FarHostNetwork network;
  std::string skip;
  std::unique_ptr<testing_support::TcpRelay> central;
  std::vector<std::unique_ptr<testing_support::TcpRelay>> relays;
  std::vector<std::unique_ptr<DelayingRelay>> delayed;
};

SearchWorld& World() {
  static SearchWorld world;
  return world;
}

struct SearchRun {
  double Seconds = 0;
  std::size_t Found = 0;
  int Searched = 0;
  double PeakBytes = 0;
  std::string Error;
};

SearchRun Search(const std::string& terminals, const std::string& text) {
  SearchWorld& world = World();
  CountingObserver observer;
  SearchRun run;
  MemorySampler memory;
  const Clock::time_point start = Clock::now();
  {
    desk::TerminalSearch search(world.Settings(), observer);
    {
      NetworkNamespaceVisit onTheNetwork(world.network.Near());
      search.Start(kDay, desk::TerminalSelection::Parse(terminals), desk::SearchText(text));
    }
    observer.WaitFinished();
  }
  run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.PeakBytes = memory.PeakAboveStart();
  run.Found = observer.Found();
  run.Searched = observer.Searched();
  run.Error = observer.Error();
  return run;
}

bool Ready(benchmark::State& state) {
  if (!World().skip.empty()) {
    state.SkipWithError(("no network namespaces here: " + World().skip).c_str());
    return false;
  }
  return true;
}

void Report(benchmark::State& state, const SearchRun& run, double totalSeconds) {
  if (!run.Error.empty()) state.SkipWithError(run.Error.c_str());
  state.counters["search_s"] = totalSeconds / static_cast<double>(state.iterations());
  state.counters["found"] = static_cast<double>(run.Found);
  state.counters["searched"] = run.Searched;
  state.counters["peak_mb"] = run.PeakBytes / 1e6;
}

void BM_SearchSlowestAlone(benchmark::State& state) {
  if (!Ready(state)) return;
  double slowest = 0;
  SearchRun run;
  for (auto _ : state) {
    slowest = 0;
    for (int n = 3; n <= kTerminals; n += 3) {
      if (!Delayed(n)) continue;
      run = Search(TerminalNumber(n), "IV00500300");
      slowest = std::max(slowest, run.Seconds);
    }
    state.SetIterationTime(slowest);
  }
  state.counters["slowest_alone_s"] = slowest;
}

void BM_SearchTerminals(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string last = TerminalNumber(static_cast<int>(state.range(0)));
  SearchRun run;
  double total = 0;
  for (auto _ : state) {
    run = Search("0001-" + last, "IV00060300");  // sale 300 of terminal 0006, its invoice
    state.SetIterationTime(run.Seconds);
    total += run.Seconds;
  }
  Report(state, run, total);
}

void BM_SearchEverySale(benchmark::State& state) {
  if (!Ready(state)) return;
  SearchRun run;
  double total = 0;
  for (auto _ : state) {
    run = Search("", "");
    state.SetIterationTime(run.Seconds);
    total += run.Seconds;
  }
  Report(state, run, total);
}

void BM_SearchCancel(benchmark::State& state) {
  if (!Ready(state)) return;
  SearchWorld& world = World();
  double cancelMs = 0, endMs = 0, detachedMs = 0;
  for (auto _ : state) {
    CountingObserver observer;
    desk::TerminalSearch search(world.Settings(), observer);
    {
      NetworkNamespaceVisit onTheNetwork(world.network.Near());
      search.Start(kDay, desk::TerminalSelection::Parse(""), desk::SearchText(""));
    }
    observer.WaitEnded(40);
    const Clock::time_point start = Clock::now();
    search.Cancel();
    cancelMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    search.Wait();
    endMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    while (world.OtherAttachments() > 0 && Clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    detachedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(cancelMs / 1000);
    if (world.OtherAttachments() > 0) state.SkipWithError("attachments stayed after the cancel");
  }
  state.counters["cancel_ms"] = cancelMs;
  state.counters["workers_ended_ms"] = endMs;
  state.counters["no_attachment_ms"] = detachedMs;
}

}  // namespace

void RegisterSearchBenchmarks() {
  benchmark::RegisterBenchmark("BM_SearchSlowestAlone", BM_SearchSlowestAlone)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_SearchTerminals", BM_SearchTerminals)
      ->Arg(1)
      ->Arg(10)
      ->Arg(100)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_SearchEverySale", BM_SearchEverySale)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
  benchmark::RegisterBenchmark("BM_SearchCancel", BM_SearchCancel)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  RegisterChainSearchBenchmarks();
}

}  // namespace bench
