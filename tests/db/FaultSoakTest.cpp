// The short fault soak: about fifty corrections, every kind of fault several times; none may be
// left half written or in limbo, and the next query of the sale always succeeds. The long run is
// bench/soak (varnel_soak).
#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/FaultSoak.h"

namespace {

TEST(FaultSoak, NoCorrectionIsHalfWrittenOrLeftInLimboWhateverStopsIt) {
  const unsigned seed = static_cast<unsigned>(std::time(nullptr));
  const testing_support::SoakResult result = testing_support::RunFaultSoak(48, seed);
  const std::string table = testing_support::SoakTable(result);
  EXPECT_TRUE(result.Problems.empty()) << "seed " << seed << "\n" << table;
  ASSERT_EQ(result.Rows.size(), 8u) << table;
  int committed = 0, rolledBack = 0;
  for (const auto& [kind, row] : result.Rows) {
    EXPECT_GE(row.Injected, 2) << testing_support::NameOf(kind);
    EXPECT_EQ(row.Committed + row.RolledBack, row.Injected) << testing_support::NameOf(kind);
    // What the program was told is what the databases hold.
    EXPECT_EQ(row.ToldDoneNothingWritten, 0) << testing_support::NameOf(kind);
    EXPECT_EQ(row.ToldFailedWritten, 0) << testing_support::NameOf(kind);
    EXPECT_EQ(row.InDoubtCommitted + row.InDoubtRolledBack, row.ToldInDoubt)
        << testing_support::NameOf(kind);
    committed += row.Committed;
    rolledBack += row.RolledBack;
  }
  // The faults hit both sides of the decision.
  EXPECT_GT(committed, 0) << table;
  EXPECT_GT(rolledBack, 0) << table;
  std::printf("%s", table.c_str());
}

}  // namespace
