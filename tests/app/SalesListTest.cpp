// The second page on real sample databases: F4 lists a terminal's day as the sale query reaches
// the terminal, typing filters, the titles sort, and Enter loads the chosen sale through the
// query command.
#include <QApplication>
#include <QHeaderView>

#include "app/HistoryPage.h"
#include "app/ListRows.h"
#include "app/SalesListPage.h"
#include "platform/Big5.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::SaleWindowFixture;
using testing_support::SampleDb;
using Texts = std::vector<std::string>;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Tests that need special data change the sample databases before Create(), then drive the window
// with keys and clicks and read back what it shows. Rows() and State() read the list itself;
// Outcome() reads the window after a sale is loaded.
class SalesListTest : public SaleWindowFixture {
 protected:
  app::SalesListPage& Page() { return *Window().TabSheet2; }

  // Types the date and the terminal as the operator does and presses F4 in the given field.
  void ListDay(const char* date, const char* terminal, QWidget* f4Field = nullptr) {
    // The date and terminal go in before F4, because the listing is made for the values in those
    // fields. Without a field argument the key goes to Ed_Mchno.
    TypeDateAndTerminal(date, terminal);
    Press(f4Field ? f4Field : Window().Ed_Mchno, Qt::Key_F4);
  }

  // Every shown row of the list, its texts joined by "|".
  Texts Rows() { return ModelRows(*Window().SalesList.Grid_Sales->model()); }

  std::string State() { return Window().SalesList.Label_ListState->text().toStdString(); }

  // What the operator sees after a query: the loaded sale, the fields and where the focus is.
  Texts Outcome() {
    // The "-" entries keep an unloaded sale or a missing focus comparable, and keep [0] off an
    // empty column. Page, focus and memo lines are included so that two ways of loading a sale can
    // be compared as a whole, not just by the data loaded.
    testing_support::WindowControls& w = Window();
    return {
        Column(w.Desk().CDS_Main, "SAL_NO").empty() ? "-" : Column(w.Desk().CDS_Main, "SAL_NO")[0],
        std::to_string(w.Desk().CDS_Mast.RecordCount()),
        w.Ed_Salno->text().toStdString(),
        w.Ed_BusNum->text().toStdString(),
        w.Combo_Inv->currentText().toStdString(),
        w.Ed_IPOINT->text().toStdString(),
        w.ED_CO_NAME->text().toStdString(),
        w.Ed_Old->text().toStdString(),
        w.Ed_Vip->text().toStdString(),
        Focused() ? Focused()->objectName().toStdString() : "-",
        w.PageControl1->currentWidget()->objectName().toStdString(),
        Lines(w.Memo1).back(),
        std::to_string(Lines(w.Memo2).size())};
  }
};

TEST_F(SalesListTest, F4ListsTheTerminalsDayWithItsColumns) {
  // Prepares the third sale for two columns: the emptied TRN_CODE shows as 是 under 待傳送, and the
  // card number, stored as Big5, must come back readable as 王卡01.
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET TRN_CODE = '', IC_CARD = :CARD WHERE SAL_NO = '000100003'",
                    {{"CARD", platform::big5::FromUtf8("王卡01")}});
  testing_support::WindowControls& w = Create();
  EXPECT_EQ(w.PageControl1->count(), 5);
  EXPECT_EQ(w.PageControl1->tabText(1), U("銷售清單"));
  ListDay("114/03/15", "0001");

  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(w.PageControl1->currentWidget(), &Page());
  EXPECT_EQ(Focused(), Window().SalesList.Ed_Filter);
  EXPECT_EQ(Lines(w.Memo1), Texts{"127.0.0.1 連線正常...!"});
  EXPECT_EQ(Lines(w.Memo2).size(), 4u);
  QAbstractItemModel* list = Window().SalesList.Grid_Sales->model();
  QStringList titles;
  for (int column = 0; column < list->columnCount(); ++column)
    titles.append(list->headerData(column, Qt::Horizontal).toString());
  EXPECT_EQ(titles.join('|'), U("銷售單號|時間|金額|會員卡號|統一編號|發票聯式|發票號碼|待傳送"));
  // The number column holds only the last five characters of SAL_NO, so 000100003 reads 00003. A
  // sale with several invoices stays one row with the numbers joined by a comma, as 00002 shows.
  EXPECT_EQ(Rows(), (Texts{"00001|09:12:30|315|||2,手開二聯|AB12345678|",
                           "00002|10:45:02|688||12345675|3,手開三聯|AB12345679,AB12345680|",
                           "00003|11:20:45|265|王卡01||2,手開二聯|AB12345681|是"}));
  EXPECT_EQ(State(), "共 3 筆");
  // Listing loads no sale.
  EXPECT_FALSE(w.Desk().CDS_Main.Active());
}

TEST_F(SalesListTest, F4InEachKeyFieldAndThePageButtonList) {
  testing_support::WindowControls& w = Create();
  for (QWidget* field : {static_cast<QWidget*>(w.MaskEdit1), static_cast<QWidget*>(w.Ed_Mchno),
                         static_cast<QWidget*>(w.Ed_Salno)}) {
    // Each pass starts from the first page with an emptied list. Otherwise the page and rows left
    // by the previous field would satisfy the checks even if F4 did nothing in this one.
    w.PageControl1->setCurrentIndex(0);
    Window().SalesList.DS_Sales->Clear();
    ListDay("114/03/16", "0002", field);
    EXPECT_EQ(w.PageControl1->currentIndex(), 1) << field->objectName().toStdString();
    EXPECT_EQ(Rows(), Texts{"00001|13:30:00|60|||8,電子二三聯|CD00000001|"})
        << field->objectName().toStdString();
  }
  // Only the terminal changes here; the date is still 114/03/16 from the loop, so the button must
  // list terminal 0001 for that day.
  w.Ed_Mchno->setText("0001");
  QTest::mouseClick(Window().SalesList.Button_ListDay, Qt::LeftButton);
  EXPECT_EQ(Rows(), Texts{"00001|08:05:10|65|WL8800000001||7,簡二聯|AB12345682|"});
  // One line for each listing: three by F4 in the loop and one by the button.
  EXPECT_EQ(Lines(w.Memo1).size(), 4u);
  EXPECT_TRUE(dialogs->Take().empty());
}

TEST_F(SalesListTest, ADayWithoutSalesSaysSo) {
  testing_support::WindowControls& w = Create();
  ListDay("114/03/15", "0001");
  // The day before this one left three rows in the list. A successful listing without sales must
  // clear them, unlike a failed listing, which keeps the old rows.
  ListDay("114/01/01", "0001");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(w.PageControl1->currentWidget(), &Page());
  EXPECT_EQ(Rows(), Texts{});
  EXPECT_EQ(State(), "此機號當日無銷售資料!");
  Press(Window().SalesList.Ed_Filter, Qt::Key_Return);  // nothing to choose
  EXPECT_EQ(w.PageControl1->currentWidget(), &Page());
  EXPECT_FALSE(w.Desk().CDS_Main.Active());
}

TEST_F(SalesListTest, FilterAndEnterLoadTheSaleExactlyAsTypingItsNumber) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  const Texts typed = Outcome();
  // Loads a different sale in between, so that an Outcome() equal to the typed one cannot simply
  // be left over from the first query.
  QuerySale("114/03/16", "0001", "00001");

  ListDay("114/03/15", "0001");
  // Typed in lower case, this is the second of the two invoices of sale 00002, so the match
  // ignores case and reaches into the joined numbers.
  Type(Window().SalesList.Ed_Filter, "ab12345680");
  EXPECT_EQ(Rows().size(), 1u);
  w.Ed_Mchno->setText("0002");  // the list loads from the terminal it listed
  Press(Window().SalesList.Ed_Filter, Qt::Key_Return);
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Outcome(), typed);
  // Loading puts the listed terminal back in the field, replacing the 0002 typed just before.
  EXPECT_EQ(w.Ed_Mchno->text(), "0001");
  EXPECT_EQ(w.MaskEdit1->Text(), "114/03/15");
}

TEST_F(SalesListTest, FilterMatchesAnyColumnAndArrowsChooseTheRow) {
  testing_support::WindowControls& w = Create();
  ListDay("114/03/15", "0001");
  // The filter leaves 00001 and 00003. One Down, pressed while the focus stays in the filter
  // field, moves from the first to the second, so Enter loads 00003.
  Type(Window().SalesList.Ed_Filter, "手開二聯");
  EXPECT_EQ(Rows().size(), 2u);
  Press(Window().SalesList.Ed_Filter, Qt::Key_Down);
  Press(Window().SalesList.Ed_Filter, Qt::Key_Enter);
  EXPECT_EQ(w.Ed_Salno->text(), "00003");
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), Texts{"000100003"});
  EXPECT_EQ(Focused(), w.Ed_Vip);

  w.PageControl1->setCurrentWidget(&Page());
  Window().SalesList.Ed_Filter->clear();
  Type(Window().SalesList.Ed_Filter, "10:45");
  EXPECT_EQ(Rows().size(), 1u);
  Window().SalesList.Ed_Filter->clear();
  Type(Window().SalesList.Ed_Filter, "nothing like it");
  EXPECT_EQ(Rows().size(), 0u);
  // With no row left Enter must do nothing: the page stays and the sale loaded earlier, 000100003,
  // is still there.
  Press(Window().SalesList.Ed_Filter, Qt::Key_Return);
  EXPECT_EQ(w.PageControl1->currentWidget(), &Page());
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), Texts{"000100003"});
}

TEST_F(SalesListTest, TitlesSortNumbersAsNumbersAndADoubleClickLoads) {
  // The amount 1000 tells the two kinds of sorting apart: as text it would come before 265, as a
  // number it comes after 688.
  databases.Execute(SampleDb::Terminal,
                    "INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO, SAL_TIME, SAL_AMT, INV3_SW)"
                    " VALUES ('114/03/15', '000100004', '0001', '12:00:00', 1000, '0')");
  testing_support::WindowControls& w = Create();
  ListDay("114/03/15", "0001");
  QHeaderView* header = Window().SalesList.Grid_Sales->horizontalHeader();
  // Column 2 is the amount. The few pixels added put the click inside the title instead of on the
  // border between two sections.
  const QPoint amountTitle(header->sectionViewportPosition(2) + 5, header->height() / 2);
  auto firstColumn = [&] {
    Texts numbers;
    for (const std::string& row : Rows()) numbers.push_back(row.substr(0, 5));
    return numbers;
  };
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, amountTitle);
  EXPECT_EQ(firstColumn(), (Texts{"00003", "00001", "00002", "00004"}));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, amountTitle);
  EXPECT_EQ(firstColumn(), (Texts{"00004", "00002", "00001", "00003"}));
  EXPECT_EQ(Rows()[0], "00004|12:00:00|1000|||0,不開||");

  QTableView* grid = Window().SalesList.Grid_Sales;
  // Pending events run first, so that the cell's rectangle is taken from a grid that has finished
  // its layout.
  QApplication::processEvents();
  // Row 1 of the descending order, 1000 then 688, is sale 00002.
  const QRect second = grid->visualRect(grid->model()->index(1, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(w.PageControl1->currentIndex(), 0);
  EXPECT_EQ(w.Ed_Salno->text(), "00002");
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
  EXPECT_TRUE(dialogs->Take().empty());
}

TEST_F(SalesListTest, TheQuerysTerminalFailuresApplyToTheList) {
  testing_support::WindowControls& w = Create();
  ListDay("114/03/15", "0001");
  // The rows every failure below must leave unchanged.
  const Texts listed = Rows();
  QuerySale("114/03/15", "0001", "00002");
  w.PageControl1->setCurrentIndex(0);

  // An unknown terminal gives a warning, empties the field and returns the focus to it, without
  // leaving the first page.
  ListDay("114/03/15", "0099");
  EXPECT_EQ(dialogs->Take(), Texts{"warning: 機號資料錯誤.."});
  EXPECT_EQ(w.Ed_Mchno->text(), "");
  EXPECT_EQ(Focused(), w.Ed_Mchno);
  EXPECT_EQ(w.PageControl1->currentIndex(), 0);
  EXPECT_EQ(Rows(), listed);

  w.CheckBox1->setChecked(true);
  // The first three echoes answer and the fourth, at 1000, counts as timed out, which is why the
  // last line of Memo2 ends in 4.
  echo->roundTripTimes = {0, 0, 0, 1000};
  ListDay("114/03/16", "0001");
  EXPECT_EQ(dialogs->Take(), Texts{"warning: 127.0.0.1:" + databases.TerminalPath() + "連線失敗"});
  EXPECT_EQ(Lines(w.Memo2).back(), "Request Timed out.---->4");
  EXPECT_EQ(Rows(), listed);
  // Listing the same database leaves the loaded sale ready for corrections.
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), Texts{"000100002"});

  // Here the echo is no obstacle but the database cannot be opened. That is told in Memo1 and in
  // the list's state label, with no dialog.
  w.Ed_LOC->SetText(databases.Dir() + "/MISSING.FDB");
  ListDay("114/03/16", "0001");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo1).back(), "127.0.0.1 查詢失敗...!");
  EXPECT_EQ(State(), "127.0.0.1 查詢失敗...!");
  EXPECT_EQ(w.PageControl1->currentIndex(), 0);
  EXPECT_EQ(Rows(), listed);
  // The terminal connection now points elsewhere, so no correction may write the loaded sale.
  EXPECT_FALSE(w.Desk().CDS_Main.Active());
  EXPECT_FALSE(w.Desk().CDS_Mast.Active());
  // Tries a correction after the sale was closed; the count of 0 shows that nothing reached the
  // central database.
  w.Ed_BusNum->setText("10000004");
  w.SpeedButton4->click();
  EXPECT_EQ(Value(SampleDb::Central, "SELECT COUNT(*) FROM BUSNUM_PACK_HIST"), "0");
}

TEST_F(SalesListTest, ListedRowsComeFromTheDaysStatementAsShownInSaleNumberOrder) {
  // Calls the row builder directly with hand-made cells, so odd values can be tried without a
  // database.
  db::RowSet sales;
  auto text = [](const char* value) { return db::Cell{false, value, 0}; };
  // Terminal 12: its SAL_NO is the two characters and the five of the sale number, then blanks.
  sales.Rows.push_back({text("1200023  "), text("09:00"), text("5"), db::Cell{}, db::Cell{},
                        text("5"), db::Cell{}, db::Cell{}});
  // Added after 00023 but expected before it, which shows the sorting. The blank text in the last
  // cell gives 是, while the default cell of the other row leaves that column empty.
  sales.Rows.push_back({text("000100007"), db::Cell{}, text("7"), db::Cell{}, db::Cell{}, text(""),
                        text("AB00000001"), text(" ")});
  // Type 5 has no name to add, so it is shown as the bare code, unlike "2,手開二聯" in the listings
  // above.
  EXPECT_EQ(app::SalesListRows(sales),
            (std::vector<Texts>{
                {"00007", "", "7", "", "", "", "AB00000001", platform::big5::FromUtf8("是")},
                {"00023", "09:00", "5", "", "", "5", "", ""}}));
}

}  // namespace
