// The sale desk without a window: settings, the terminal reach, the loaded sale, a correction and
// the history, against the sample databases, the observer hearing what a window would show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk/SaleRules.h"
#include "tests/support/SaleDeskFixture.h"

namespace {

using testing_support::SampleDb;

class SaleDeskTest : public testing_support::SaleDeskFixture {
 protected:
  SaleDeskTest() { Create(); }

  // The reach of the query: lookup, echoes, attachment.
  std::string Reach(const std::string& terminal) {
    const std::string address = Desk().LookUpTerminal(terminal);
    if (address.empty() || !Desk().CheckLink(true)) return address;
    Desk().ConnectTerminal(Desk().Settings().Reach.PosLoc, false);
    return address;
  }
};

TEST_F(SaleDeskTest, ReachesLoadsCorrectsAndReadsTheHistoryWithoutAWindow) {
  ASSERT_EQ(Reach("0001"), "127.0.0.1");
  EXPECT_EQ(Desk().TerminalDatabase(), "127.0.0.1:" + databases.TerminalPath());
  ASSERT_EQ(heard.echoes.size(), 4u);
  EXPECT_EQ(heard.echoes[3].substr(heard.echoes[3].size() - 5), "--->4");

  const db::catalogue::SaleKey key = desk::SaleKeyOf("114/03/15", "0001", "00001");
  Desk().LoadSaleHeader(key);
  Desk().LoadSaleItems(key);
  ASSERT_TRUE(Desk().HasLoadedSale());
  EXPECT_EQ(desk::SaleKeyText(Desk().LoadedSaleKey()), "114/03/15 000100001");
  EXPECT_GT(Desk().CDS_Mast.RecordCount(), 0);

  using Result = desk::CorrectionOutcome::Result;
  EXPECT_EQ(Desk().SaveMember("8800000001", "8800000001", 150).Ended, Result::Written);
  const db::RowSet header = databases.Query(
      SampleDb::Terminal,
      "SELECT CST_NO, TRN_CODE FROM LOC_MAIN WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'");
  ASSERT_EQ(header.Rows.size(), 1u);
  EXPECT_EQ(header.Rows[0][0].Text, "8800000001");
  EXPECT_EQ(header.Rows[0][1].Text, "");

  const db::RowSet history = Desk().History(key);
  ASSERT_EQ(history.Rows.size(), 1u);

  // The desk compares what it last wrote: a second save over it goes through, one over a change
  // made elsewhere is refused.
  EXPECT_EQ(Desk().SaveMember("8800000002", "8800000002", 150).Ended, Result::Written);
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = 'X' WHERE SAL_DATE = '114/03/15'"
                    " AND SAL_NO = '000100001'");
  EXPECT_EQ(Desk().SaveMember("8800000001", "8800000001", 150).Ended, Result::Refused);
  EXPECT_EQ(Desk().History(key).Rows.size(), 2u) << "the refused save wrote no history";
  EXPECT_EQ(Desk().CDS_Main.FieldByName("CST_NO").AsString(), "X") << "fetched again";

  Desk().CloseSale();
  EXPECT_FALSE(Desk().HasLoadedSale());
  // What a page beside the sale follows: the refused save told only of the sale fetched again.
  EXPECT_EQ(heard.saleEvents,
            (std::vector<std::string>{"loaded", "written", "written", "loaded", "closed"}));
  EXPECT_EQ(Desk().SalesOfDay("114/03/15", "0001").Rows.size(), 3u);
}

TEST_F(SaleDeskTest, ABadLinkOrAnUnknownTerminalGoesNoFurther) {
  EXPECT_EQ(Reach("9999"), "");
  EXPECT_TRUE(heard.echoes.empty());

  echo->roundTripTimes = {0, 0, 0, 1000};
  EXPECT_EQ(Reach("0002"), "127.0.0.1");
  EXPECT_FALSE(Desk().Reach().LinkOK());
  EXPECT_EQ(heard.echoes.back(), "Request Timed out.---->4");
  EXPECT_EQ(Desk().TerminalDatabase(), "") << "not attached";
}

}  // namespace
