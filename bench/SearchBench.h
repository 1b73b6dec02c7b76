#pragma once
// Benchmarks of the search of a day over every terminal, registered with the sale query's
// (QueryBench.cpp).

namespace bench {

void RegisterSearchBenchmarks();

}  // namespace bench
