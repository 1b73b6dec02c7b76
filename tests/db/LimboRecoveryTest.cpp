// Recovery of the transactions in limbo that a correction leaves when its program dies between
// or during the two phases: a child process runs the correction and is killed (SIGKILL) at a
// chosen step; recovery then settles what it left, by the rule, on the real server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "db/LimboRecovery.h"
#include "tests/support/DyingCorrection.h"

namespace {

using Step = db::TwoPhaseTransaction::Step;
using testing_support::ChildEnd;
using testing_support::FirebirdFixture;
using testing_support::KillPoint;
using testing_support::SampleDb;

const db::catalogue::SaleKey kSale{"114/03/15", "000100002"};

// The business number correction of sale 00002: the header on the terminal, the history row on
// the central database.
std::vector<std::pair<SampleDb, db::Statement>> Correction() {
  return {{SampleDb::Terminal, db::catalogue::SetSaleBusinessNumber(kSale, "10000004")},
          {SampleDb::Central, db::catalogue::InsertBusNumHistory(kSale, "10000004", "2026/12/15")}};
}

class LimboRecoveryTest : public ::testing::Test {
 protected:
  std::string Location(SampleDb which) { return db_.Params(which).Value("Database"); }

  db::RecoveryReport Recover(SampleDb which, const db::ParamList& login) {
    db::LimboRecovery recovery(driver_, login, Location(SampleDb::Central));
    db::ParamList params = login;
    params.SetValue("Database", Location(which));
    auto session = driver_.Connect(params);
    return recovery.Recover(*session, Location(which));
  }
  db::RecoveryReport Recover(SampleDb which) { return Recover(which, db_.Params(which)); }

  // "<CO_NO of the sale>|<history rows>".
  std::string Written() {
    return db_.Query(SampleDb::Terminal,
                     "SELECT CO_NO FROM LOC_MAIN WHERE SAL_DATE = '114/03/15'"
                     " AND SAL_NO = '000100002'")
               .Rows.at(0)
               .at(0)
               .Text +
           "|" +
           db_.Query(SampleDb::Central, "SELECT COUNT(*) FROM BUSNUM_PACK_HIST")
               .Rows.at(0)
               .at(0)
               .Text;
  }

  int Limbo() { return db_.LimboCount(SampleDb::Terminal) + db_.LimboCount(SampleDb::Central); }

  FirebirdFixture db_;
  db::FirebirdDriver driver_;
};

const char* const kUnchanged = "12345675|0";
const char* const kCorrected = "10000004|1";

TEST_F(LimboRecoveryTest, EachStopIsSettledByTheRuleFromEitherDatabase) {
  // clang-format off
  const struct {
    const char* name;
    KillPoint at;
    SampleDb recoveredFirst;
    int limboParts;       // left by the stop
    bool committed;       // what recovery decides
  } cases[] = {
      {"after the first statement",      {Step::Executed, 1},  SampleDb::Terminal, 0, false},
      {"after the terminal prepared",    {Step::Prepared, 1},  SampleDb::Terminal, 1, false},
      {"after both prepared, terminal",  {Step::Prepared, 2},  SampleDb::Terminal, 2, false},
      {"after both prepared, central",   {Step::Prepared, 2},  SampleDb::Central,  2, false},
      {"after the terminal committed",   {Step::Committed, 1}, SampleDb::Central,  1, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(testing_support::RunDyingCorrection(db_, Correction(), c.at), ChildEnd::Killed);
    EXPECT_EQ(Limbo(), c.limboParts);
    const db::RecoveryReport report = Recover(c.recoveredFirst);
    EXPECT_EQ(report.Left, 0);
    if (c.limboParts > 0) {
      ASSERT_EQ(report.Resolved.size(), 1u);
      EXPECT_EQ(report.Resolved[0].Committed, c.committed);
      EXPECT_EQ(report.Resolved[0].Parts.size(), 2u);
    }
    // Recovery on the other database finds nothing more to do.
    EXPECT_TRUE(
        Recover(c.recoveredFirst == SampleDb::Central ? SampleDb::Terminal : SampleDb::Central)
            .Resolved.empty());
    EXPECT_EQ(Limbo(), 0);
    EXPECT_EQ(Written(), c.committed ? kCorrected : kUnchanged);
    if (c.committed) {  // back to the sale as it was, for the next case
      db_.Execute(SampleDb::Terminal,
                  "UPDATE LOC_MAIN SET CO_NO = '12345675' WHERE SAL_NO = '000100002'");
      db_.Execute(SampleDb::Central, "DELETE FROM BUSNUM_PACK_HIST");
    }
  }
}

TEST_F(LimboRecoveryTest, APartWhoseDatabaseCannotBeReachedIsLeftUntilItCanBe) {
  ASSERT_EQ(testing_support::RunDyingCorrection(db_, Correction(), {Step::Prepared, 2}),
            ChildEnd::Killed);
  db_.ShutDown(SampleDb::Terminal);
  db::RecoveryReport report = Recover(SampleDb::Central);
  EXPECT_TRUE(report.Resolved.empty());
  EXPECT_EQ(report.Left, 1);
  EXPECT_EQ(db_.LimboCount(SampleDb::Central), 1);
  db_.BringOnline(SampleDb::Terminal);
  report = Recover(SampleDb::Central);
  ASSERT_EQ(report.Resolved.size(), 1u);
  EXPECT_FALSE(report.Resolved[0].Committed);
  EXPECT_EQ(Limbo(), 0);
  EXPECT_EQ(Written(), kUnchanged);
}

// Reaches the other databases as the real driver does, after running `meanwhile` once: what
// another workstation does between this recovery's list of transactions in limbo and its settling.
class MeanwhileDriver : public db::ISqlDriver {
 public:
  MeanwhileDriver(db::ISqlDriver& real, std::function<void()> meanwhile)
      : real_(real), meanwhile_(std::move(meanwhile)) {}
  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList& params) override {
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
    return real_.Connect(params);
  }

 private:
  db::ISqlDriver& real_;
  std::function<void()> meanwhile_;
};

// Another recovery settles the transaction after this one listed it in limbo: this one is told
// that it ended meanwhile (so that a statement that met its rows runs once more), settles
// nothing twice and raises nothing.
TEST_F(LimboRecoveryTest, ATransactionEndedMeanwhileIsToldSoAndSettledOnce) {
  ASSERT_EQ(testing_support::RunDyingCorrection(db_, Correction(), {Step::Prepared, 2}),
            ChildEnd::Killed);
  db::RecoveryReport other;
  MeanwhileDriver driver(driver_, [&] { other = Recover(SampleDb::Central); });
  db::LimboRecovery recovery(driver, db_.Params(SampleDb::Terminal), Location(SampleDb::Central));
  auto session = driver_.Connect(db_.Params(SampleDb::Terminal));
  const db::RecoveryReport report = recovery.Recover(*session, Location(SampleDb::Terminal));
  ASSERT_EQ(other.Resolved.size(), 1u);
  EXPECT_FALSE(other.Resolved[0].Committed);
  EXPECT_TRUE(report.Resolved.empty());
  EXPECT_EQ(report.Left, 0);
  EXPECT_EQ(report.EndedMeanwhile, 1);
  EXPECT_TRUE(report.RowsMayBeFree());
  EXPECT_EQ(Limbo(), 0);
  EXPECT_EQ(Written(), kUnchanged);
}

// A login that sees only its own attachments in MON$ cannot tell a dead owner from a live one
// on another workstation, so it settles nothing and says so.
TEST_F(LimboRecoveryTest, ALoginThatCannotSeeEveryAttachmentSettlesNothing) {
  db_.Execute(SampleDb::Central, "CREATE OR ALTER USER VARNEL_LIMBO_CLERK PASSWORD 'clerk19'");
  db::ParamList clerk;
  clerk.SetValue("User_Name", "VARNEL_LIMBO_CLERK");
  clerk.SetValue("Password", "clerk19");
  ASSERT_EQ(testing_support::RunDyingCorrection(db_, Correction(), {Step::Prepared, 2}),
            ChildEnd::Killed);
  for (SampleDb which : {SampleDb::Terminal, SampleDb::Central}) {
    const db::RecoveryReport report = Recover(which, clerk);
    EXPECT_TRUE(report.NeedsAdministrator);
    EXPECT_TRUE(report.Resolved.empty());
    EXPECT_EQ(report.Left, 1);
  }
  EXPECT_EQ(Limbo(), 2);
  EXPECT_EQ(Recover(SampleDb::Terminal).Resolved.size(), 1u);
  EXPECT_EQ(Limbo(), 0);
}

TEST(TransactionDescription, RoundTripsAndRefusesOtherLayouts) {
  const db::TransactionDescription description{
      "backoffice-pc",
      {{"192.168.1.21:D:\\PROG\\DATA\\POS_LOC.GDB", 1234}, {"centralhost:/data/POSDATA.FDB", 877}}};
  const std::string bytes = description.Encode();
  // Firebird's own layout: version 1, host site, then path and number of each part.
  EXPECT_EQ(bytes.substr(0, 16), std::string("\x01\x01\x0D"
                                             "backoffice-pc",
                                             16));
  EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\x03\x04\x6D\x03\x00\x00", 6));
  EXPECT_EQ(db::TransactionDescription::Decode(bytes), description);
  for (const std::string& other :
       {std::string(), std::string("\x02", 1), bytes.substr(0, bytes.size() - 1),
        std::string("\x01\x01\x01x\x07\x01y", 7), std::string("\x01\x01\x01x", 4)})
    EXPECT_EQ(db::TransactionDescription::Decode(other), std::nullopt);
}

}  // namespace
