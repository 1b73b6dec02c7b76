// The search of a day over a chain's terminals: up to 1,000 terminals generated on the local
// server, each at an address of its own in 127.28.0.0/16 of a network namespace the benchmark
// makes, reached through a relay there that holds every chunk 50 ms each way (a 100 ms round
// trip, as a store's VPN) and counts the round trips; every 20th terminal (5%) is switched off: a
// far host that drops every TCP packet. One terminal database holds every terminal's day (SAL_NO
// begins with the terminal number), as the terminals' own databases would hold theirs; the text
// searched is an invoice number found on 3 terminals.
//   BM_ChainSearch/N/P  the search over terminals 1 to N, P at once:
//     search_s          the whole search, from its start to its end;
//     slowest_s         the longest one terminal took within it (from its taking to its end);
//     alone_s           one terminal searched alone;
//     floor_s           the wire's floor: searched terminals x the round trips a worker waits
//                       for x the round trip time, divided by P (the connect bound of the
//                       switched-off ones overlaps); a worker waits for all but the rollback and
//                       the detach, made on a thread of their own;
//     trips             round trips per searched terminal, counted at the relays (all of them);
//     peak_mb, peak_threads, peak_fds  of this process while it ran, above what it had before
//                       (the relays' own threads and descriptors aside);
//     server_cpu_s      the CPU the local Firebird server took meanwhile (a chain's terminals each
//                       pay their own share of it), and server_share: that over search_s.
// Sales per terminal and lines per sale: VARNEL_CHAIN_SALES (50), VARNEL_CHAIN_LINES (3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/DelayingRelay.h"
#include "bench/SearchBench.h"
#include "db/FirebirdDriver.h"
#include "desk/TerminalSearch.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FarHost.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/TcpRelay.h"

namespace bench {
namespace {

using testing_support::FarHostNetwork;
using testing_support::NetworkNamespaceVisit;
using testing_support::SampleDb;
using Clock = std::chrono::steady_clock;

constexpr int kChainTerminals = 1000;
constexpr std::chrono::milliseconds kEachWay{50};
constexpr int kClosingTrips = 2;  // the rollback and the detach
const std::string kDay = "114/06/01";
const std::string kText = "CHAIN00001";

bool SwitchedOff(int n) { return n % 20 == 0; }

// CPU seconds the local Firebird server has used (its process named "firebird"), or -1.
double ServerCpuSeconds() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!(comm >> name) || name != "firebird") continue;
    std::ifstream stat(entry.path() / "stat");
    std::string field;
    // after the name in parentheses: utime and stime are the 14th and 15th fields
    std::getline(stat, field, ')');
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && stat >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return -1;
}

struct ChainWorld {
  ChainWorld() {
    skip = CreateNetworkWithSwitchedOffHost(network);
    if (!skip.empty()) return;
    const Clock::time_point start = Clock::now();
    testing_support::AddDayOfSales(databases, kDay, 1, kChainTerminals,
                                   FromEnvironment("VARNEL_CHAIN_SALES", 50),
                                   FromEnvironment("VARNEL_CHAIN_LINES", 3));
    for (const char* terminal : {"0007", "0123", "0199"})
      testing_support::AddSale(databases,
                               {std::string(terminal) + "90001", 321, {}, {}, {kText}, kDay});
    central = std::make_unique<testing_support::TcpRelay>("127.28.255.250", 3050, network.Near());
    for (int n = 1; n <= kChainTerminals; ++n) {
      std::string address = "127.28." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
      if (SwitchedOff(n))
        address = FarHostNetwork::kFarAddress;
      else
        relays.push_back(
            std::make_unique<DelayingRelay>(3050, kEachWay, address, 3050, network.Near()));
      testing_support::AddTerminal(databases, TerminalNumber(n), address);
    }
    std::fprintf(stdout, "generated %d terminals in %.1f s\n", kChainTerminals,
                 std::chrono::duration<double>(Clock::now() - start).count());
  }

  desk::SearchSettings Settings(int parallel) {
    desk::SearchSettings settings = RealSearchSettings(databases, "127.28.255.250");
    settings.Parallel = parallel;
    return settings;
  }

  long RoundTrips() const {
    long trips = 0;
    for (const auto& relay : relays) trips += relay->RoundTrips();
    return trips;
  }

  testing_support::FirebirdFixture databases;
  FarHostNetwork network;
  std::string skip;
  std::unique_ptr<testing_support::TcpRelay> central;
  std::vector<std::unique_ptr<DelayingRelay>> relays;
};

ChainWorld& World() {
  static ChainWorld world;
  return world;
}

struct ChainRun {
  double Seconds = 0;
  double Slowest = 0;
  std::size_t Found = 0;
  int Searched = 0;
  long Trips = 0;
  double PeakBytes = 0;
  int PeakThreads = 0;
  int PeakDescriptors = 0;
  double ServerCpu = 0;
  std::string Error;
};

ChainRun Search(const std::string& terminals, int parallel) {
  ChainWorld& world = World();
  CountingObserver observer;
  ChainRun run;
  const long tripsBefore = world.RoundTrips();
  const double cpuBefore = ServerCpuSeconds();
  MemorySampler sampler;
  const Clock::time_point start = Clock::now();
  {
    desk::TerminalSearch search(world.Settings(parallel), observer);
    {
      NetworkNamespaceVisit onTheNetwork(world.network.Near());
      search.Start(kDay, desk::TerminalSelection::Parse(terminals), desk::SearchText(kText));
    }
    observer.WaitFinished();
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  run.ServerCpu = ServerCpuSeconds() - cpuBefore;
  run.PeakThreads = sampler.PeakThreads();
  run.PeakDescriptors = sampler.PeakDescriptors();
  run.PeakBytes = sampler.PeakAboveStart();
  run.Trips = world.RoundTrips() - tripsBefore;
  run.Found = observer.Found();
  run.Searched = observer.Searched();
  run.Slowest = observer.SlowestSearched();
  run.Error = observer.Error();
  return run;
}

void BM_ChainSearch(benchmark::State& state) {
  if (!World().skip.empty()) {
    state.SkipWithError(("no network namespaces here: " + World().skip).c_str());
    return;
  }
  const int terminals = static_cast<int>(state.range(0));
  const int parallel = static_cast<int>(state.range(1));
  const ChainRun alone = Search("0001", parallel);
  ChainRun run;
  for (auto _ : state) {
    run = Search("0001-" + TerminalNumber(terminals), parallel);
    state.SetIterationTime(run.Seconds);
  }
  if (!run.Error.empty()) state.SkipWithError(run.Error.c_str());
  const double trips = run.Searched ? static_cast<double>(run.Trips) / run.Searched : 0;
  const double roundTrip = 2 * std::chrono::duration<double>(kEachWay).count();
  state.counters["search_s"] = run.Seconds;
  state.counters["slowest_s"] = run.Slowest;
  state.counters["alone_s"] = alone.Seconds;
  state.counters["floor_s"] = run.Searched * (trips - kClosingTrips) * roundTrip / parallel;
  state.counters["trips"] = trips;
  state.counters["searched"] = run.Searched;
  state.counters["found"] = static_cast<double>(run.Found);
  state.counters["peak_mb"] = run.PeakBytes / 1e6;
  state.counters["peak_threads"] = run.PeakThreads;
  state.counters["peak_fds"] = run.PeakDescriptors;
  state.counters["server_cpu_s"] = run.ServerCpu;
  state.counters["server_share"] = run.Seconds > 0 ? run.ServerCpu / run.Seconds : 0;
}

}  // namespace

void RegisterChainSearchBenchmarks() {
  benchmark::RegisterBenchmark("BM_ChainSearch", BM_ChainSearch)
      ->ArgNames({"terminals", "parallel"})
      ->Args({200, 8})
      ->Args({200, 16})
      ->Args({200, 32})
      ->Args({200, 64})
      ->Args({200, 128})
      ->Args({1000, 64})
      ->Args({1000, 128})
      ->Args({1000, 256})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

}  // namespace bench
