// The sale desk without a window: settings, the terminal reach, the loaded sale, a correction and
// the history, against the sample databases, the observer hearing what a window would show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/ConnectionProfile.h"
#include "db/FirebirdDriver.h"
#include "desk/SaleDesk.h"
#include "desk/SaleRules.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"

namespace {

using testing_support::SampleDb;

struct HeardLines : desk::ISaleDeskObserver {
  std::vector<std::string> queryLog, echoes, saleEvents;
  void QueryLogLine(const std::string& line) override { queryLog.push_back(line); }
  void EchoLine(const std::string& line) override { echoes.push_back(line); }
  void SaleLoaded() override { saleEvents.push_back("loaded"); }
  void CorrectionWritten() override { saleEvents.push_back("written"); }
  void SaleClosed() override { saleEvents.push_back("closed"); }
};

class SaleDeskTest : public ::testing::Test {
 protected:
  SaleDeskTest() {
    databases.WriteSettingsFiles(databases.Dir());
    const std::string profile = databases.Dir() + "/dbxconnections.ini";
    desk_ = std::make_unique<desk::SaleDesk>(
        desk::DeskServices{
            driver, echo, databases.Dir(),
            [profile](const std::string& name) { return db::ReadConnectionProfile(profile, name); },
            [] { return std::string("2026/12/15"); }, nullptr, nullptr},
        desk::DeskTexts{" committed", " rolled back", " transactions ", " sale "});
    desk_->AddObserver(&heard);
  }

  // The reach of the query: settings, lookup, echoes, attachment.
  std::string Reach(const std::string& terminal) {
    const desk::ReachSettings settings = desk_->ReadSettings("D:\\PROG\\DATA\\POS_LOC.GDB").Reach;
    const std::string address = desk_->LookUpTerminal(terminal);
    if (address.empty() || !desk_->CheckLink(true)) return address;
    desk_->ConnectTerminal(settings.PosLoc, false);
    return address;
  }

  testing_support::FirebirdFixture databases;
  std::shared_ptr<db::FirebirdDriver> driver = std::make_shared<db::FirebirdDriver>();
  std::shared_ptr<testing_support::ScriptedEchoClient> echo =
      std::make_shared<testing_support::ScriptedEchoClient>();
  HeardLines heard;
  std::unique_ptr<desk::SaleDesk> desk_;
};

TEST_F(SaleDeskTest, ReachesLoadsCorrectsAndReadsTheHistoryWithoutAWindow) {
  ASSERT_EQ(Reach("0001"), "127.0.0.1");
  EXPECT_EQ(desk_->TerminalDatabase(), "127.0.0.1:" + databases.TerminalPath());
  ASSERT_EQ(heard.echoes.size(), 4u);
  EXPECT_EQ(heard.echoes[3].substr(heard.echoes[3].size() - 5), "--->4");

  const db::catalogue::SaleKey key = desk::SaleKeyOf("114/03/15", "0001", "00001");
  desk_->LoadSaleHeader(key);
  desk_->LoadSaleItems(key);
  ASSERT_TRUE(desk_->HasLoadedSale());
  EXPECT_EQ(desk::SaleKeyText(desk_->LoadedSaleKey()), "114/03/15 000100001");
  EXPECT_GT(desk_->CDS_Mast.RecordCount(), 0);

  using Result = desk::CorrectionOutcome::Result;
  EXPECT_EQ(desk_->SaveMember("8800000001", "8800000001", 150).Ended, Result::Written);
  const db::RowSet header = databases.Query(
      SampleDb::Terminal,
      "SELECT CST_NO, TRN_CODE FROM LOC_MAIN WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'");
  ASSERT_EQ(header.Rows.size(), 1u);
  EXPECT_EQ(header.Rows[0][0].Text, "8800000001");
  EXPECT_EQ(header.Rows[0][1].Text, "");

  const db::RowSet history = desk_->History(key);
  ASSERT_EQ(history.Rows.size(), 1u);

  // The desk compares what it last wrote: a second save over it goes through, one over a change
  // made elsewhere is refused.
  EXPECT_EQ(desk_->SaveMember("8800000002", "8800000002", 150).Ended, Result::Written);
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = 'X' WHERE SAL_DATE = '114/03/15'"
                    " AND SAL_NO = '000100001'");
  EXPECT_EQ(desk_->SaveMember("8800000001", "8800000001", 150).Ended, Result::Refused);
  EXPECT_EQ(desk_->History(key).Rows.size(), 2u) << "the refused save wrote no history";
  EXPECT_EQ(desk_->CDS_Main.FieldByName("CST_NO").AsString(), "X") << "fetched again";

  desk_->CloseSale();
  EXPECT_FALSE(desk_->HasLoadedSale());
  // What a page beside the sale follows: the refused save told only of the sale fetched again.
  EXPECT_EQ(heard.saleEvents,
            (std::vector<std::string>{"loaded", "written", "written", "loaded", "closed"}));
  EXPECT_EQ(desk_->SalesOfDay("114/03/15", "0001").Rows.size(), 3u);
}

TEST_F(SaleDeskTest, ABadLinkOrAnUnknownTerminalGoesNoFurther) {
  EXPECT_EQ(Reach("9999"), "");
  EXPECT_TRUE(heard.echoes.empty());

  echo->roundTripTimes = {0, 0, 0, 1000};
  EXPECT_EQ(Reach("0002"), "127.0.0.1");
  EXPECT_FALSE(desk_->Reach().LinkOK());
  EXPECT_EQ(heard.echoes.back(), "Request Timed out.---->4");
  EXPECT_EQ(desk_->TerminalDatabase(), "") << "not attached";
}

}  // namespace
