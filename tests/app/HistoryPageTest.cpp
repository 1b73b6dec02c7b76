// The third page on real sample databases: the correction history of the loaded sale after
// queries, corrections and cancel.
#include <QApplication>

#include "app/HistoryPage.h"
#include "platform/Big5.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::SaleWindowFixture;
using testing_support::SampleDb;
using Texts = std::vector<std::string>;

class HistoryPageTest : public SaleWindowFixture {
 protected:
  app::HistoryPage& Page() { return *Window().TabSheet3; }

  // Shows the page as the operator does (Ctrl+Tab from the page before it) and reads it: the
  // state line, then every row with its texts joined by "|".
  Texts Shown() {
    testing_support::WindowControls& w = Window();
    if (w.PageControl1->currentWidget() != &Page()) {
      w.PageControl1->setCurrentIndex(w.PageControl1->indexOf(&Page()) - 1);
      QTest::keyClick(w.PageControl1, Qt::Key_Tab, Qt::ControlModifier);
      QApplication::processEvents();
    }
    EXPECT_EQ(w.PageControl1->currentWidget(), &Page());
    Texts shown{Window().History.Label_HistoryState->isVisibleTo(&Page())
                    ? Window().History.Label_HistoryState->text().toStdString()
                    : ""};
    for (const std::string& row : ModelRows(*Window().History.Grid_History->model()))
      shown.push_back(row);
    return shown;
  }

  void ShowFirstPage() { Window().PageControl1->setCurrentIndex(0); }
};

TEST_F(HistoryPageTest, RowsOfTheLoadedSaleAppearAfterItsCorrectionsNewestFirst) {
  databases.Execute(SampleDb::Central,
                    "INSERT INTO BUSNUM_PACK_HIST VALUES ('114/03/15', '000100001', '12345675',"
                    " '2025/01/02', :USER_NAME)",
                    {{"USER_NAME", platform::big5::FromUtf8("王")}});
  databases.Execute(SampleDb::Central,
                    "INSERT INTO POINT_PACK_HIST VALUES ('114/03/15', '000100002', 'X', 1,"
                    " '2025/01/03', '')");
  testing_support::WindowControls& w = Create();
  EXPECT_EQ(Shown(), Texts{"尚未查詢銷售單"});
  ShowFirstPage();
  QuerySale("114/03/15", "0001", "00001");
  EXPECT_EQ(Shown(), (Texts{"", "2025/01/02|統編/發票異動|||12345675|王|114/03/15|000100001"}));
  EXPECT_EQ(Window().History.Grid_History->model()->headerData(0, Qt::Horizontal).toString(),
            QString::fromUtf8("異動日期"));

  ShowFirstPage();
  w.Ed_Vip->clear();
  Type(w.Ed_Vip, "WL12345");
  Press(w.Ed_Vip, Qt::Key_Return);
  QTest::mouseClick(w.SpeedButton2, Qt::LeftButton);
  w.Ed_BusNum->setText("10000004");
  QTest::mouseClick(w.SpeedButton4, Qt::LeftButton);
  EXPECT_EQ(dialogs->Take(),
            (Texts{"information: 資料異動完成..!", "information: 資料異動完成..!"}));
  EXPECT_EQ(Shown(), (Texts{"", "2026/12/15|統編/發票異動|||10000004||114/03/15|000100001",
                            "2026/12/15|會員補登|12345|315|||114/03/15|000100001",
                            "2025/01/02|統編/發票異動|||12345675|王|114/03/15|000100001"}));

  // Another sale shows only its own history, a sale without any says so.
  ShowFirstPage();
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_EQ(Shown(), (Texts{"", "2025/01/03|會員補登|X|1|||114/03/15|000100002"}));
  ShowFirstPage();
  QuerySale("114/03/15", "0001", "00003");
  EXPECT_EQ(Shown(), Texts{"此銷售單無異動記錄"});
}

TEST_F(HistoryPageTest, AShownPageFollowsQueriesCorrectionsAndCancel) {
  testing_support::WindowControls& w = Create();
  EXPECT_EQ(Shown(), Texts{"尚未查詢銷售單"});
  QuerySale("114/03/15", "0001", "00002");  // typed in the key fields above the pages
  EXPECT_EQ(Window().PageControl1->currentWidget(), &Page());
  EXPECT_EQ(Shown(), Texts{"此銷售單無異動記錄"});

  w.Ed_BusNum->setText("10000004");
  w.SpeedButton4->click();
  EXPECT_EQ(Shown(), (Texts{"", "2026/12/15|統編/發票異動|||10000004||114/03/15|000100002"}));

  QuerySale("114/03/15", "0001", "99999");
  EXPECT_EQ(dialogs->Take(), (Texts{"information: 資料異動完成..!", "warning: 查無此單號!"}));
  EXPECT_EQ(Shown(), Texts{"尚未查詢銷售單"});
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_EQ(Shown().size(), 2u);
  w.SpeedButton3->click();
  EXPECT_EQ(Shown(), Texts{"尚未查詢銷售單"});
}

TEST_F(HistoryPageTest, AFailedCorrectionAddsNoRowAndAFailingReadIsShownOnThePage) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  databases.FailHistoryInserts();
  w.Ed_BusNum->setText("10000004");
  w.SpeedButton4->click();
  EXPECT_EQ(dialogs->Take().size(), 1u);  // the error box of the refused insert
  EXPECT_EQ(Shown(), Texts{"此銷售單無異動記錄"});

  ShowFirstPage();
  databases.Execute(SampleDb::Central, "DROP TRIGGER BUSNUM_PACK_HIST_REFUSE");
  databases.Execute(SampleDb::Central, "DROP TRIGGER POINT_PACK_HIST_REFUSE");
  QuerySale("114/03/15", "0001", "00002");
  // The central database is shut down before the page reads the history: the read fails, also
  // when run once more on a fresh attachment.
  databases.ShutDown(SampleDb::Central);
  const Texts shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("shutdown"), std::string::npos) << shown[0];
  EXPECT_TRUE(dialogs->Take().empty());
}

}  // namespace
