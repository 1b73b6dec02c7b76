// One member card onto several listed sales of several terminals at once, against the local
// Firebird server with real echoes: every terminal is a row of Mch_Item reaching the sample
// terminal database, one of them through a relay of the test's own that takes connections and
// never answers. What each sale's outcome says is read back from both databases.
#include "desk/MemberBatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "db/SqlConnection.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/DyingCorrection.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/TcpRelay.h"

namespace {

using desk::BatchEnd;
using desk::BatchSaleState;
using testing_support::AddSale;
using testing_support::AddTerminal;
using testing_support::FirebirdFixture;
using testing_support::SampleDb;
using testing_support::TcpRelay;
using Clock = std::chrono::steady_clock;
using States = std::vector<BatchSaleState>;

const std::string kDay = "114/06/01";
const std::string kCard = "8800000001";  // 王小明
const std::string kChangeDate = "2026/06/02";

// Records what the batch tells and wakes the test at its end.
class Recorder final : public desk::IMemberBatchObserver {
 public:
  void SaleChanged(std::size_t index, const desk::BatchSaleOutcome& outcome) override {
    std::function<void(std::size_t, const desk::BatchSaleOutcome&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_[index] = outcome;
      hook = onSale_;
    }
    if (hook) hook(index, outcome);
  }
  void Finished(const BatchEnd& end) override {
    std::lock_guard<std::mutex> lock(mutex_);
    end_ = end;
    ended_.notify_all();
  }
  bool WaitFinished(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, bound, [this] { return end_.has_value(); });
  }
  // Called on the batch's thread after each sale's change is recorded.
  void OnSale(std::function<void(std::size_t, const desk::BatchSaleOutcome&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSale_ = std::move(hook);
  }
  States Final(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    States states(count, BatchSaleState::Waiting);
    for (const auto& [index, outcome] : outcomes_) states.at(index) = outcome.State;
    return states;
  }
  desk::BatchSaleOutcome Outcome(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_.at(index);
  }
  BatchEnd::Kind Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return end_->Ended;
  }
  bool Told() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !outcomes_.empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::size_t, desk::BatchSaleOutcome> outcomes_;
  std::optional<BatchEnd> end_;
  std::function<void(std::size_t, const desk::BatchSaleOutcome&)> onSale_;
};

// Five sales on three terminals, their lines earning the points given (POINT_YN "Y"), one line
// more that earns none; each waiting to be sent as TRN_CODE "Y".
struct FiveSale {
  const char* SalNo;
  std::vector<double> Earning;
  double Points;
};
const FiveSale kSales[] = {{"000100001", {30, 20}, 50},
                           {"000100002", {12.5}, 12.5},
                           {"000200001", {}, 0},
                           {"000200002", {7, 8}, 15},
                           {"000300001", {100}, 100}};

class MemberBatchTest : public ::testing::Test {
 protected:
  MemberBatchTest() {
    for (const char* terminal : {"0001", "0002", "0003"})
      AddTerminal(databases, terminal, "127.0.0.1");
    for (const FiveSale& sale : kSales) {
      AddSale(databases, {sale.SalNo, 100, "OLDCARD", {}, {"IV00000001"}, kDay});
      double line = 1;
      for (double amount : sale.Earning)
        databases.Execute(SampleDb::Terminal,
                          "INSERT INTO LOC_MAST (SAL_DATE, SAL_NO, SAL_SEQ, PDC_NO, CO_NAME, AMT,"
                          " POINT_YN) VALUES (:D, :N, :Q, '4710000000011', 'IV00000001', :A, 'Y')",
                          {{"D", kDay}, {"N", sale.SalNo}, {"Q", ++line}, {"A", amount}});
      databases.Execute(SampleDb::Terminal,
                        "UPDATE LOC_MAST SET AMT = 50, POINT_YN = 'N'"
                        " WHERE SAL_DATE = :D AND SAL_NO = :N AND SAL_SEQ = 1",
                        {{"D", kDay}, {"N", sale.SalNo}});
      databases.Execute(SampleDb::Terminal,
                        "UPDATE LOC_MAIN SET TRN_CODE = 'Y' WHERE SAL_DATE = :D AND SAL_NO = :N",
                        {{"D", kDay}, {"N", sale.SalNo}});
    }
  }

  desk::MemberBatchSettings Settings() {
    desk::MemberBatchSettings settings;
    settings.Driver = std::make_shared<db::FirebirdDriver>();
    settings.Central = databases.Params(SampleDb::Central);
    settings.Reach.PosLoc = databases.TerminalPath();
    settings.Reach.Timeouts.ConnectSeconds = 1;
    settings.Reach.Timeouts.CallSeconds = 3;
    settings.NewEchoClient = [] { return std::make_shared<platform::TIdIcmpClient>(); };
    settings.ChangeDate = kChangeDate;
    return settings;
  }

  // The five sales as the day's statement lists them.
  std::vector<desk::ListedSale> List() {
    std::vector<desk::ListedSale> listed;
    db::TSQLConnection terminal("SQLCon_Loc", std::make_shared<db::FirebirdDriver>());
    terminal.Params = databases.Params(SampleDb::Terminal);
    for (const FiveSale& sale : kSales) {
      const db::RowSet rows =
          terminal.Query(db::catalogue::SalesOfDay(kDay, std::string(sale.SalNo, 4)));
      for (const std::vector<db::Cell>& row : rows.Rows)
        if (row[0].Text == sale.SalNo) listed.push_back(desk::ListedSaleOf(kDay, row));
    }
    EXPECT_EQ(listed.size(), 5u);
    return listed;
  }

  struct Held {
    std::string CstNo, IcCard, TrnCode;
    std::vector<std::pair<std::string, double>> History;  // CST_NO, I_POINT of its rows
  };
  Held Read(const char* salNo) {
    Held held;
    const db::RowSet sale = databases.Query(
        SampleDb::Terminal,
        "SELECT COALESCE(CST_NO, ''), COALESCE(IC_CARD, ''), COALESCE(TRN_CODE, '') FROM LOC_MAIN"
        " WHERE SAL_DATE = :D AND SAL_NO = :N",
        {{"D", kDay}, {"N", std::string(salNo)}});
    held.CstNo = sale.Rows.at(0)[0].Text;
    held.IcCard = sale.Rows.at(0)[1].Text;
    held.TrnCode = sale.Rows.at(0)[2].Text;
    const db::RowSet history = databases.Query(
        SampleDb::Central,
        "SELECT CST_NO, I_POINT FROM POINT_PACK_HIST WHERE SAL_DATE = :D AND SAL_NO = :N"
        " AND CHG_DATE = :C",
        {{"D", kDay}, {"N", std::string(salNo)}, {"C", kChangeDate}});
    for (const auto& row : history.Rows) held.History.emplace_back(row[0].Text, row[1].Number);
    return held;
  }

  FirebirdFixture databases;
  Recorder recorder;
};

using S = BatchSaleState;

struct Case {
  const char* Name;
  int MemberBefore;  // this sale has a member when listed
  bool Overwrite;    // the operator's answer to the question
  int ChangedAfter;  // this sale's card changes after it was listed
  bool SilentThird;  // terminal 0003 takes connections and never answers
  std::string Card;
  States Expected;
  BatchEnd::Kind End;
};

// clang-format off
const Case kCases[] = {
    {"FiveSalesOnThreeTerminals",     -1, true,  -1, false, kCard,     {S::Written, S::Written, S::Written, S::Written, S::Written}, BatchEnd::Kind::Done},
    {"AMemberAlreadyYesOverwrites",    1, true,  -1, false, kCard,     {S::Written, S::Written, S::Written, S::Written, S::Written}, BatchEnd::Kind::Done},
    {"AMemberAlreadyNoSkips",          1, false, -1, false, kCard,     {S::Written, S::Skipped, S::Written, S::Written, S::Written}, BatchEnd::Kind::Done},
    {"ChangedSinceListedIsRefused",   -1, true,   3, false, kCard,     {S::Written, S::Written, S::Written, S::Refused, S::Written}, BatchEnd::Kind::Done},
    {"ASilentTerminalFailsAlone",     -1, true,  -1, true,  kCard,     {S::Written, S::Written, S::Written, S::Written, S::Failed},  BatchEnd::Kind::Done},
    {"AnUnknownCardWritesNothing",    -1, true,  -1, false, "0000000", {S::Waiting, S::Waiting, S::Waiting, S::Waiting, S::Waiting}, BatchEnd::Kind::UnknownCard},
};
// clang-format on

class MemberBatchCaseTest : public MemberBatchTest, public ::testing::WithParamInterface<Case> {};

// Each case lists the five sales, then runs one batch: a sale whose outcome says written holds
// the card in CST_NO and IC_CARD, TRN_CODE cleared and one history row with its points; every
// other sale holds what it held, without a history row.
TEST_P(MemberBatchCaseTest, EachSaleHoldsWhatItsOutcomeSays) {
  const Case& c = GetParam();
  const std::string otherMember = "8800000002";
  if (c.MemberBefore >= 0)
    databases.Execute(
        SampleDb::Terminal, "UPDATE LOC_MAIN SET CST_NO = :M WHERE SAL_DATE = :D AND SAL_NO = :N",
        {{"M", otherMember}, {"D", kDay}, {"N", std::string(kSales[c.MemberBefore].SalNo)}});
  std::unique_ptr<TcpRelay> silent;
  if (c.SilentThird) {
    silent = std::make_unique<TcpRelay>("127.23.33.3", 3050);
    silent->Mute();
    AddTerminal(databases, "0003", "127.23.33.3");
  }
  const std::vector<desk::ListedSale> listed = List();
  if (c.ChangedAfter >= 0)
    databases.Execute(
        SampleDb::Terminal,
        "UPDATE LOC_MAIN SET IC_CARD = 'ELSEWHERE' WHERE SAL_DATE = :D AND SAL_NO = :N",
        {{"D", kDay}, {"N", std::string(kSales[c.ChangedAfter].SalNo)}});

  const Clock::time_point start = Clock::now();
  {
    desk::MemberBatch batch(Settings(), recorder);
    batch.Start(c.Card, listed, c.Overwrite);
    ASSERT_TRUE(recorder.WaitFinished(std::chrono::seconds(60)));
  }
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 15.0);
  EXPECT_EQ(recorder.Ended(), c.End);
  EXPECT_EQ(recorder.Final(5), c.Expected);

  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(kSales[i].SalNo);
    const Held held = Read(kSales[i].SalNo);
    if (c.Expected[i] == S::Written) {
      EXPECT_EQ(held.CstNo, c.Card);
      EXPECT_EQ(held.IcCard, c.Card);
      EXPECT_EQ(held.TrnCode, "");
      ASSERT_EQ(held.History.size(), 1u);
      EXPECT_EQ(held.History[0].first, c.Card);
      EXPECT_DOUBLE_EQ(held.History[0].second, kSales[i].Points);
      EXPECT_DOUBLE_EQ(recorder.Outcome(i).Points, kSales[i].Points);
    } else {
      EXPECT_EQ(held.CstNo, static_cast<int>(i) == c.MemberBefore ? otherMember : "");
      EXPECT_EQ(held.IcCard, static_cast<int>(i) == c.ChangedAfter ? "ELSEWHERE" : "OLDCARD");
      EXPECT_EQ(held.TrnCode, "Y");
      EXPECT_TRUE(held.History.empty());
    }
  }
  if (c.SilentThird) {
    const desk::BatchSaleOutcome failed = recorder.Outcome(4);
    ASSERT_TRUE(failed.Reach.has_value());
    EXPECT_EQ(*failed.Reach, desk::ReachOutcome::AttachFailed);
    EXPECT_FALSE(failed.Reason.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, MemberBatchCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.Name;
                         });

// A stop while the second sale is under way lets it end, written, and takes no other sale:
// the rest are not run and hold what they held.
TEST_F(MemberBatchTest, AStopEndsAfterTheSaleUnderWay) {
  desk::MemberBatchSettings settings = Settings();
  settings.Parallel = 1;  // one terminal after the other, in the order given
  desk::MemberBatch batch(std::move(settings), recorder);
  recorder.OnSale([&](std::size_t index, const desk::BatchSaleOutcome& outcome) {
    if (index == 1 && outcome.State == S::Running) batch.Stop();
  });
  batch.Start(kCard, List(), true);
  ASSERT_TRUE(recorder.WaitFinished(std::chrono::seconds(60)));
  EXPECT_EQ(recorder.Ended(), BatchEnd::Kind::Stopped);
  EXPECT_EQ(recorder.Final(5), (States{S::Written, S::Written, S::NotRun, S::NotRun, S::NotRun}));
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(kSales[i].SalNo);
    EXPECT_EQ(Read(kSales[i].SalNo).History.size(), i < 2 ? 1u : 0u);
    EXPECT_EQ(Read(kSales[i].SalNo).TrnCode, i < 2 ? "" : "Y");
  }
}

// A sale whose row a business number correction of a program that died left prepared (in
// limbo, nothing committed): the batch meets the held row, settles it as the desk does (rolled
// back) and writes the member.
TEST_F(MemberBatchTest, ARowLeftInLimboIsSettledAndTheSaleWritten) {
  const std::vector<desk::ListedSale> listed = List();
  const db::catalogue::SaleKey key{kDay, kSales[2].SalNo};
  using Step = db::TwoPhaseTransaction::Step;
  ASSERT_EQ(
      testing_support::RunDyingCorrection(
          databases,
          {{SampleDb::Terminal, db::catalogue::SetSaleBusinessNumber(key, "10000004")},
           {SampleDb::Central, db::catalogue::InsertBusNumHistory(key, "10000004", kChangeDate)}},
          {Step::Prepared, 2}),
      testing_support::ChildEnd::Killed);
  ASSERT_GT(databases.LimboCount(SampleDb::Terminal), 0);

  desk::MemberBatchSettings settings = Settings();
  // The statement that meets the held row may wait for it up to the lock time-out: the call
  // bound stays well above it, so a slow machine does not abandon the attachment first.
  settings.Reach.Timeouts.CallSeconds = 10;
  desk::MemberBatch batch(std::move(settings), recorder);
  batch.Start(kCard, listed, true);
  ASSERT_TRUE(recorder.WaitFinished(std::chrono::seconds(60)));
  EXPECT_EQ(recorder.Final(5), (States{S::Written, S::Written, S::Written, S::Written, S::Written}))
      << "the held sale: " << recorder.Outcome(2).Reason;
  EXPECT_EQ(databases.LimboCount(SampleDb::Terminal) + databases.LimboCount(SampleDb::Central), 0);
  const Held held = Read(kSales[2].SalNo);
  EXPECT_EQ(held.CstNo, kCard);
  ASSERT_EQ(held.History.size(), 1u);
  EXPECT_DOUBLE_EQ(held.History[0].second, kSales[2].Points);
  const db::RowSet coNo = databases.Query(
      SampleDb::Terminal,
      "SELECT COALESCE(TRIM(CO_NO), '') FROM LOC_MAIN WHERE SAL_DATE = :D AND SAL_NO = :N",
      {{"D", kDay}, {"N", std::string(kSales[2].SalNo)}});
  EXPECT_EQ(coNo.Rows.at(0).at(0).Text, "");  // the dead correction rolled back
}

}  // namespace
