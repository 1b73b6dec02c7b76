#pragma once
// A command and its floor timed one after the other in every iteration, so both meet the same
// load of a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace bench {

// Each side's Run() returns the empty text or what went wrong. The first pair (floor, then
// command) opens the connections and warms the server's cache and is not counted. Sets the
// counters command_ms, floor_ms (means), ratio (command / floor) and the fastest run of each side
// with their ratio (command_min_ms, floor_min_ms, min_ratio): on a shared machine the means carry
// the others' load. False, with the error given to the state, when a run failed.
template <typename Command, typename Floor>
bool TimePairs(benchmark::State& state, Command& command, Floor& floor) {
  using Clock = std::chrono::steady_clock;
  struct Side {
    double TotalMs = 0;
    double FastestMs = 1e300;
  };
  Side commandSide;
  Side floorSide;
  auto timed = [](auto& query, Side& side) {
    const auto start = Clock::now();
    std::string fault = query.Run();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    side.TotalMs += ms;
    side.FastestMs = std::min(side.FastestMs, ms);
    return fault;
  };
  Side warmUp;
  std::string fault = timed(floor, warmUp);
  if (fault.empty()) fault = timed(command, warmUp);
  for (auto _ : state) {
    if (fault.empty()) fault = timed(command, commandSide);
    if (fault.empty()) fault = timed(floor, floorSide);
    if (!fault.empty()) break;
  }
  if (!fault.empty()) {
    state.SkipWithError(fault.c_str());
    return false;
  }
  const double pairs = static_cast<double>(state.iterations());
  state.counters["command_ms"] = commandSide.TotalMs / pairs;
  state.counters["floor_ms"] = floorSide.TotalMs / pairs;
  state.counters["ratio"] = commandSide.TotalMs / floorSide.TotalMs;
  state.counters["command_min_ms"] = commandSide.FastestMs;
  state.counters["floor_min_ms"] = floorSide.FastestMs;
  state.counters["min_ratio"] = commandSide.FastestMs / floorSide.FastestMs;
  return true;
}

}  // namespace bench
