// The fault soak as a program: varnel_soak [corrections, default 1000] [seed]. Prints the table
// (see tests/support/FaultSoak.h); exits 1 when a correction was left half written or in limbo,
// or the next query of its sale failed.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/CloseSignals.h"
#include "tests/support/FaultSoak.h"

int main(int argc, char** argv) {
  // A signal ends the soak at once, attached or not; the children it kills die by SIGKILL.
  platform::EndOnCloseSignals();
  const int corrections = argc > 1 ? std::atoi(argv[1]) : 1000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                 : static_cast<unsigned>(std::time(nullptr));
  std::printf("fault soak: %d corrections, seed %u\n", corrections, seed);
  std::fflush(stdout);
  const testing_support::SoakResult result = testing_support::RunFaultSoak(corrections, seed);
  std::fputs(testing_support::SoakTable(result).c_str(), stdout);
  return result.Problems.empty() ? 0 : 1;
}
