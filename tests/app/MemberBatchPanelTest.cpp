// One member card onto several sales chosen in the search's results and the day's list, on real
// sample databases with real echoes: rows chosen with Space, Ctrl+click and Shift, the card
// looked up as Ed_Vip's Enter does, the question for sales that already have a member, each
// row's outcome, the summary, and the window answering while a terminal does not.
#include "app/MemberBatchPanel.h"

#include <QHeaderView>
#include <QTest>

#include "app/FrmVarnel.h"
#include "app/HistoryPage.h"
#include "app/SalesListPage.h"
#include "app/SearchPage.h"
#include "platform/Big5.h"
#include "tests/support/SaleWindowFixture.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/TcpRelay.h"

namespace {

using testing_support::AddSale;
using testing_support::AddTerminal;
using testing_support::SampleDb;
using testing_support::TcpRelay;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const char* const kDay = "114/06/01";

class MemberBatchPanelTest : public testing_support::SaleWindowFixture {
 protected:
  MemberBatchPanelTest() {
    // Short bounds, so a silent terminal ends soon.
    WriteSettings("morlan.ini", ReadSettings("morlan.ini") + "CONNECT_TIMEOUT=1\nNET_TIMEOUT=2\n");
    AddSale(databases, {"000100001", 100, "OLD1", {}, {"IV00000001"}, kDay});
    AddSale(databases, {"000100002", 200, {}, {}, {"IV00000002"}, kDay});
    AddSale(databases, {"000200003", 300, {}, {}, {"IV00000003"}, kDay});
    AddSale(databases, {"001200004", 400, {}, {}, {"IV00000004"}, kDay});
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAST SET AMT = 40, POINT_YN = 'Y' WHERE SAL_DATE = :D",
                      {{"D", std::string(kDay)}});
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAIN SET CST_NO = '8800000002' WHERE SAL_NO = '000100001'");
  }

  app::SearchPage& Search() { return *Window().TabSheet5; }

  // Searches the day over terminals 0001, 0002 and 0012 and sorts the results by sale number.
  void SearchDay() {
    TypeDateAndTerminal(kDay, "");
    Window().PageControl1->setCurrentWidget(&Search());
    Window().Search.Ed_Terminals->setText("0001,0002,0012");
    Press(Window().Search.Ed_SearchText, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Search().Searching(); }, 30000));
    ASSERT_EQ(Window().Search.Grid_Found->model()->rowCount(), 4);
    QTableView& grid = *Window().Search.Grid_Found;
    grid.sortByColumn(1, Qt::AscendingOrder);
    grid.selectionModel()->setCurrentIndex(grid.model()->index(0, 0),
                                           QItemSelectionModel::NoUpdate);
    grid.setFocus();
  }

  static std::string ButtonText(const testing_support::BatchControls& panel) {
    return panel.Button_BatchMember->text().toStdString();
  }
  static void ClickRow(QTableView& grid, int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect cell = grid.visualRect(grid.model()->index(row, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
  }
  // The outcome column of every row, in the order shown ("" before a batch).
  static Texts Outcomes(const QTableView& grid) {
    Texts outcomes;
    const QAbstractItemModel& model = *grid.model();
    const int column = model.columnCount() - 1;
    const bool hasColumn = model.headerData(column, Qt::Horizontal).toString() == "補登結果";
    for (int row = 0; row < model.rowCount(); ++row)
      outcomes.push_back(hasColumn ? model.index(row, column).data().toString().toStdString() : "");
    return outcomes;
  }
  static bool WaitBatch(const testing_support::BatchControls& panel) {
    return QTest::qWaitFor([&] { return !panel.Panel().Running(); }, 30000);
  }

  std::string MemberOf(const char* salNo) {
    return Value(SampleDb::Terminal,
                 "SELECT CST_NO FROM LOC_MAIN WHERE SAL_DATE = :D AND SAL_NO = :N",
                 {{"D", std::string(kDay)}, {"N", std::string(salNo)}});
  }
  std::string HistoryRows(const char* salNo) {
    return Value(SampleDb::Central,
                 "SELECT COUNT(*) FROM POINT_PACK_HIST WHERE SAL_DATE = :D AND SAL_NO = :N",
                 {{"D", std::string(kDay)}, {"N", std::string(salNo)}});
  }
};

// Space adds or removes the current row, the arrows move without changing the choice, a click
// chooses one row, Ctrl+click adds one, Shift+click extends; the button counts the chosen rows.
TEST_F(MemberBatchPanelTest, RowsAreChosenWithSpaceCtrlAndShiftAndCounted) {
  Create();
  SearchDay();
  const testing_support::BatchControls& panel = Window().Search.Batch_Found;
  QTableView& grid = *Window().Search.Grid_Found;
  EXPECT_EQ(ButtonText(panel), "會員補登 (0 筆)");  // the current row is not chosen by itself
  EXPECT_FALSE(panel.Button_BatchMember->isEnabled());

  QTest::keyClick(&grid, Qt::Key_Space);
  QTest::keyClick(&grid, Qt::Key_Down);
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(ButtonText(panel), "會員補登 (1 筆)");
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(ButtonText(panel), "會員補登 (2 筆)");
  EXPECT_EQ(grid.currentIndex().row(), 2);
  QTest::keyClick(&grid, Qt::Key_Space);  // again: removed
  EXPECT_EQ(ButtonText(panel), "會員補登 (1 筆)");
  ClickRow(grid, 3, Qt::ControlModifier);
  EXPECT_EQ(ButtonText(panel), "會員補登 (2 筆)");
  EXPECT_TRUE(panel.Button_BatchMember->isEnabled());

  ClickRow(grid, 1);  // this row alone
  EXPECT_EQ(ButtonText(panel), "會員補登 (1 筆)");
  ClickRow(grid, 3, Qt::ShiftModifier);  // rows 1 to 3
  EXPECT_EQ(ButtonText(panel), "會員補登 (3 筆)");
  QTest::keyClick(&grid, Qt::Key_Up, Qt::ShiftModifier);  // back to row 2
  EXPECT_EQ(ButtonText(panel), "會員補登 (2 筆)");
  std::vector<int> chosen;
  for (const QModelIndex& index : grid.selectionModel()->selectedRows())
    chosen.push_back(index.row());
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<int>{1, 2}));
}

// One question for the sales that already have a member; No skips them and lists them, every
// other chosen sale is written, each row showing its outcome; the history page then shows the
// row of a written sale as for a single save.
TEST_F(MemberBatchPanelTest, AnsweringNoSkipsTheSalesWithAMemberAndWritesTheOthers) {
  testing_support::WindowControls& w = Create();
  SearchDay();
  const testing_support::BatchControls& panel = Window().Search.Batch_Found;
  QTableView& grid = *Window().Search.Grid_Found;
  for (int row = 0; row < 4; ++row) ClickRow(grid, row, Qt::ControlModifier);
  ASSERT_EQ(ButtonText(panel), "會員補登 (4 筆)");
  Type(panel.Ed_BatchCard, "WL8800000001");
  Press(panel.Ed_BatchCard, Qt::Key_Return);
  EXPECT_EQ(panel.Ed_BatchCard->text().toStdString(), "8800000001");
  EXPECT_EQ(panel.Label_BatchMember->text().toStdString(), "王小明");

  dialogs->confirmAnswers = {false};
  QTest::mouseClick(panel.Button_BatchMember, Qt::LeftButton);
  EXPECT_EQ(dialogs->Take(), (Texts{"confirm: 1 筆已有會員, 是否覆蓋?"}));
  ASSERT_TRUE(WaitBatch(panel));
  EXPECT_EQ(Outcomes(grid), (Texts{"已有會員 (略過)", "完成", "完成", "完成"}));
  EXPECT_EQ(panel.Label_BatchState->text().toStdString(),
            "完成 3 筆, 略過 1 筆, 失敗 0 筆; 略過: 000100001");
  EXPECT_EQ(MemberOf("000100001"), "8800000002");
  EXPECT_EQ(HistoryRows("000100001"), "0");
  for (const char* written : {"000100002", "000200003", "001200004"}) {
    EXPECT_EQ(MemberOf(written), "8800000001") << written;
    EXPECT_EQ(HistoryRows(written), "1") << written;
  }

  // Enter loads the sale of the current row; its history shows the batch's row.
  grid.setCurrentIndex(grid.model()->index(2, 0));
  Press(&grid, Qt::Key_Return);
  ASSERT_EQ(w.Desk().CDS_Main.RecordCount(), 1);
  EXPECT_EQ(w.Desk().CDS_Main.FieldByName("CST_NO").AsString(), "8800000001");
  w.PageControl1->setCurrentWidget(w.TabSheet3);
  const Texts history = ModelRows(*w.History.Grid_History->model());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_NE(history[0].find("8800000001|40"), std::string::npos) << history[0];
}

// On the day's list: Yes overwrites the member a sale had; an unknown card is refused before
// anything is written.
TEST_F(MemberBatchPanelTest, TheDaysListOverwritesOnYesAndRefusesAnUnknownCard) {
  testing_support::WindowControls& w = Create();
  TypeDateAndTerminal(kDay, "0001");
  Press(w.Ed_Mchno, Qt::Key_F4);
  const testing_support::SalesListControls& list = w.SalesList;
  const testing_support::BatchControls& panel = list.Batch_Sales;
  QTableView& grid = *list.Grid_Sales;
  ASSERT_EQ(grid.model()->rowCount(), 2);
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Space);
  QTest::keyClick(&grid, Qt::Key_Down);
  QTest::keyClick(&grid, Qt::Key_Space);
  ASSERT_EQ(ButtonText(panel), "會員補登 (2 筆)");

  Type(panel.Ed_BatchCard, "9999999");
  QTest::mouseClick(panel.Button_BatchMember, Qt::LeftButton);
  EXPECT_EQ(dialogs->Take(), (Texts{"warning: 會員卡號錯誤..!"}));
  EXPECT_FALSE(panel.Panel().Running());
  EXPECT_EQ(Outcomes(grid), (Texts{"", ""}));
  EXPECT_EQ(MemberOf("000100002"), "<null>");
  EXPECT_EQ(HistoryRows("000100002"), "0");

  panel.Ed_BatchCard->clear();
  Type(panel.Ed_BatchCard, "8800000001");
  dialogs->confirmAnswers = {true};
  QTest::mouseClick(panel.Button_BatchMember, Qt::LeftButton);
  EXPECT_EQ(dialogs->Take(), (Texts{"confirm: 1 筆已有會員, 是否覆蓋?"}));
  ASSERT_TRUE(WaitBatch(panel));
  EXPECT_EQ(Outcomes(grid), (Texts{"完成", "完成"}));
  EXPECT_EQ(panel.Label_BatchState->text().toStdString(), "完成 2 筆, 略過 0 筆, 失敗 0 筆");
  EXPECT_EQ(MemberOf("000100001"), "8800000001");
  EXPECT_EQ(MemberOf("000100002"), "8800000001");

  // The same rows again, as they were listed: both changed since, so both are refused.
  ASSERT_EQ(ButtonText(panel), "會員補登 (2 筆)");
  panel.Ed_BatchCard->clear();
  Type(panel.Ed_BatchCard, "8800000002");
  dialogs->confirmAnswers = {true};
  QTest::mouseClick(panel.Button_BatchMember, Qt::LeftButton);
  EXPECT_EQ(dialogs->Take(), (Texts{"confirm: 1 筆已有會員, 是否覆蓋?"}));
  ASSERT_TRUE(WaitBatch(panel));
  EXPECT_EQ(Outcomes(grid), (Texts{"已被異動", "已被異動"}));
  EXPECT_EQ(panel.Label_BatchState->text().toStdString(), "完成 0 筆, 略過 0 筆, 失敗 2 筆");
  EXPECT_EQ(MemberOf("000100002"), "8800000001");
  EXPECT_EQ(HistoryRows("000100002"), "1");
}

// A terminal that stopped answering since the search fails its sale with the search's reason
// within its bounds, while the window answers; the other sales are written.
TEST_F(MemberBatchPanelTest, ASilentTerminalFailsItsSaleAloneAndTheWindowAnswers) {
  TcpRelay relay("127.23.34.12", 3050);
  AddTerminal(databases, "0012", "127.23.34.12");
  Create();
  SearchDay();
  const testing_support::BatchControls& panel = Window().Search.Batch_Found;
  QTableView& grid = *Window().Search.Grid_Found;
  for (int row = 1; row < 4; ++row) ClickRow(grid, row, Qt::ControlModifier);
  Type(panel.Ed_BatchCard, "8800000001");
  relay.Mute();
  const Clock::time_point start = Clock::now();
  QTest::mouseClick(panel.Button_BatchMember, Qt::LeftButton);
  EXPECT_TRUE(panel.Panel().Running());
  EXPECT_FALSE(panel.Button_BatchMember->isEnabled());
  EXPECT_TRUE(panel.Button_BatchStop->isEnabled());
  Type(Window().Search.Ed_SearchText, "abc");  // the window reads keys meanwhile
  EXPECT_EQ(Window().Search.Ed_SearchText->text().toStdString(), "abc");
  ASSERT_TRUE(WaitBatch(panel));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
  const Texts outcomes = Outcomes(grid);
  EXPECT_EQ(outcomes[1], "完成");
  EXPECT_EQ(outcomes[2], "完成");
  EXPECT_EQ(outcomes[3].rfind("失敗: 無法連接資料庫: ", 0), 0u) << outcomes[3];
  EXPECT_EQ(panel.Label_BatchState->text().toStdString(), "完成 2 筆, 略過 0 筆, 失敗 1 筆");
  EXPECT_EQ(MemberOf("001200004"), "<null>");
  EXPECT_EQ(HistoryRows("001200004"), "0");
}

}  // namespace
