#pragma once
// The memory of the window over a long day of sale queries typed at its keys, registered with
// the sale query's benchmarks (QueryBench.cpp).

namespace bench {

void RegisterWindowSoak();

}  // namespace bench
