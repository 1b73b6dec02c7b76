// What the search's read meets on a terminal where a correction died between its two phases: the
// sale's header changed by a transaction left in limbo. The search reads in a read-only,
// read-committed (record version) transaction that waits on held rows; a child process runs the
// correction and is killed after the terminal's part prepared, on the real server.
#include <gtest/gtest.h>

#include <chrono>

#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "desk/SearchRules.h"
#include "tests/support/DyingCorrection.h"

namespace {

using Step = db::TwoPhaseTransaction::Step;
using testing_support::ChildEnd;
using testing_support::FirebirdFixture;
using testing_support::SampleDb;
using Clock = std::chrono::steady_clock;

// Firebird 3 does not read past the version of a transaction in limbo for a read-committed
// transaction (without isc_tpb_ignore_limbo): the statement of the day fails at once, the server
// naming the transaction stuck in limbo ("record from transaction 12 is stuck in limbo"), instead
// of reading the last committed version or waiting on it; the attachment stays usable. So the
// search needs no look at the transactions in limbo before its statement: that terminal ends as
// "the statement failed" with the server's words, without a hang.
TEST(LimboReadTest, TheDaysStatementFailsAtOnceNamingTheTransactionInLimbo) {
  FirebirdFixture databases;
  const db::catalogue::SaleKey sale{"114/03/15", "000100002"};
  ASSERT_EQ(
      testing_support::RunDyingCorrection(
          databases,
          {{SampleDb::Terminal, db::catalogue::SetSaleBusinessNumber(sale, "10000004")},
           {SampleDb::Central, db::catalogue::InsertBusNumHistory(sale, "10000004", "2026/12/15")}},
          {Step::Prepared, 1}),
      ChildEnd::Killed);
  ASSERT_EQ(databases.LimboCount(SampleDb::Terminal), 1);

  db::FirebirdDriver driver;
  db::NetTimeouts timeouts;
  timeouts.CallSeconds = 20;
  driver.SetTimeouts(timeouts);
  auto session = driver.Connect(databases.Params(SampleDb::Terminal));
  const desk::SearchText text("");
  const Clock::time_point start = Clock::now();
  try {
    session->Query(text.DayStatement("114/03/15", "0001"));
    FAIL() << "the day was read past a version in limbo";
  } catch (const db::EDatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("limbo"), std::string::npos) << error.what();
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "it waited on the limbo version";
  EXPECT_TRUE(session->Connected());
}

}  // namespace
