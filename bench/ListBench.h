#pragma once
// Benchmarks of the day's sales list, registered with the sale query's (QueryBench.cpp).

namespace bench {

void RegisterListBenchmarks();

}  // namespace bench
