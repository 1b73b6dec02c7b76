// The query command on real sample databases: terminal lookup, link check, terminal connection
// and the loading of one sale, with every way it can fail.
#include <QApplication>
#include <QPointer>

#include <functional>

#include "app/QtBig5.h"
#include "platform/Big5.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::SaleWindowFixture;
using testing_support::SampleDb;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The tests together fix the order of the query command: terminal lookup in the central database,
// four echoes, terminal connection, header statement, item statement, points, and then the
// remaining correction fields. Where a step fails, the tests check which values are already those
// of the new sale and which still belong to the one before, so many of them load a first sale just
// to have old values to recognise.
class SaleLookupTest : public SaleWindowFixture {
 protected:
  std::string TerminalPath() const { return databases.TerminalPath(); }

  // The window's attachments to the terminal database, by their server ids.
  std::vector<std::string> TerminalAttachments() {
    // CURRENT_CONNECTION is the helper's own connection and a nonzero system flag marks the
    // server's internal ones, so what remains belongs to the window. The server gives each new
    // attachment a new id; equal ids before and after a query therefore mean that the connection
    // was kept, different ids that it was made again.
    db::RowSet rows =
        databases.Query(SampleDb::Terminal,
                        "SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS"
                        " WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
    std::vector<std::string> ids;
    for (const auto& row : rows.Rows) ids.push_back(row[0].Text);
    return ids;
  }

  // A sale of its own with the given item lines (POINT_YN, AMT; AMT null when empty).
  void AddSale(const char* sale, std::vector<std::pair<const char*, const char*>> lines,
               const char* inv3Sw = "2") {
    // The date and the terminal are fixed, so a sale added as "00101" is stored as 000100101 and
    // is found by QuerySale("114/04/01", "0001", "00101"). The card CARD9 serves as a marker that
    // tells whether the card field was filled from this sale.
    databases.Execute(
        SampleDb::Terminal,
        "INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO, CO_NO, INV3_SW, IC_CARD, CST_NO)"
        " VALUES ('114/04/01', :SAL_NO, '0001', '87654321', :INV3_SW, 'CARD9', '')",
        {{"SAL_NO", std::string("0001") + sale}, {"INV3_SW", std::string(inv3Sw)}});
    // The counter gives both the sequence number and the invoice, starting at 1: the first line
    // becomes SAL_SEQ 1 with ZZ00000001, the second SAL_SEQ 2 with ZZ00000002.
    int seq = 0;
    for (const auto& [pointYn, amt] : lines) {
      // AMT is written into the statement text and not bound, because an empty string has to
      // become the keyword NULL. The amounts given must therefore be valid SQL numbers, such as
      // 99.5 or -30; the other values that vary are bound as parameters.
      databases.Execute(
          SampleDb::Terminal,
          std::string(
              "INSERT INTO LOC_MAST (SAL_DATE, SAL_NO, SAL_SEQ, PDC_NO, CO_NAME, POINT_YN, AMT,"
              " TEMPPRODID) VALUES ('114/04/01', :SAL_NO, :SEQ, '4710000000011', :CO_NAME,"
              " :POINT_YN, ") +
              (*amt ? amt : "NULL") + ", '4710000000011')",
          {{"SAL_NO", std::string("0001") + sale},
           {"SEQ", std::to_string(++seq)},
           {"CO_NAME", "ZZ0000000" + std::to_string(seq)},
           {"POINT_YN", std::string(pointYn)}});
    }
  }
};

TEST_F(SaleLookupTest, FoundSaleFillsTheGridsAndTheCorrectionFields) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");

  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo1), std::vector<std::string>{"127.0.0.1 連線正常...!"});
  EXPECT_EQ(Lines(w.Memo2).size(), 4u);
  ASSERT_EQ(w.Desk().CDS_Main.RecordCount(), 1);
  EXPECT_EQ(w.DBGrid1->model()->columnCount(), 40);
  EXPECT_EQ(w.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), "SAL_DATE");
  EXPECT_EQ(w.DBGrid1->model()->headerData(39, Qt::Horizontal).toString(), "IC_CARD");
  EXPECT_EQ(w.DBGrid1->model()->index(0, 1).data().toString(), "000100002");

  ASSERT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
  QAbstractItemModel* items = w.DBGrid2->model();
  // The first seven columns carry titles, and from index 7 on the plain field names appear.
  const char* titles[] = {"銷售日期", "銷售單號", "銷售序", "商品編號", "發票號碼", "數量", "單價"};
  for (int column = 0; column < 7; ++column)
    EXPECT_EQ(items->headerData(column, Qt::Horizontal).toString(), U(titles[column]));
  // PDC_NAME and BAT_NAME are addressed from the end, since they are the last two columns and the
  // number of fields between them and TEMPPRODID is not fixed here.
  const int columns = items->columnCount();
  EXPECT_EQ(items->headerData(7, Qt::Horizontal).toString(), "TEMPPRODID");
  EXPECT_EQ(items->headerData(columns - 2, Qt::Horizontal).toString(), "PDC_NAME");
  EXPECT_EQ(items->headerData(columns - 1, Qt::Horizontal).toString(), "BAT_NAME");
  EXPECT_EQ(items->index(0, columns - 1).data().toString(), U("礦泉水箱購"));
  EXPECT_EQ(items->index(1, columns - 2).data().toString(), U("洗髮精"));

  EXPECT_EQ(w.Combo_Inv->currentText(), U("3,手開三聯"));
  EXPECT_TRUE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(w.Ed_BusNum->text(), "12345675");
  EXPECT_EQ(w.Ed_IPOINT->text(), "499");
  // Both invoice fields start with the invoice of the first item line, the record the dataset
  // stands on after loading. Clicking another line later moves Ed_Old alone.
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345679");
  EXPECT_EQ(w.Ed_Old->text(), "AB12345679");
  EXPECT_EQ(w.Ed_Vip->text(), "");
  EXPECT_EQ(w.Desk().CDS_Mast.RecNo(), 1);
  EXPECT_EQ(Focused(), w.Ed_Vip);
}

TEST_F(SaleLookupTest, EchoLinesAreLoggedAsTheTerminalAnswers) {
  testing_support::WindowControls& w = Create();
  // One time is used for each echo. The second, 1000, reaches the client's ReceiveTimeout of 1000
  // and is logged as timed out, while 0 is logged as "time<10 ms". The number after the arrow
  // counts attempts, not replies, so the third echo is still number 3.
  echo->roundTripTimes = {0, 1000, 0, 0};
  QuerySale("114/03/15", "0001", "00001");
  EXPECT_EQ(Lines(w.Memo2),
            (std::vector<std::string>{
                "ICMP_SEQ=1 Reply from 127.0.0.1 [127.0.0.1] : Bytes=64 time<10 ms TTL=64---->1",
                "Request Timed out.---->2",
                "ICMP_SEQ=3 Reply from 127.0.0.1 [127.0.0.1] : Bytes=64 time<10 ms TTL=64---->3",
                "ICMP_SEQ=4 Reply from 127.0.0.1 [127.0.0.1] : Bytes=64 time<10 ms TTL=64---->4"}));
  EXPECT_EQ(echo->hostsPinged, std::vector<std::string>(4, "127.0.0.1"));
  EXPECT_EQ(w.Desk().EchoClient().ReceiveTimeout, 1000);
}

TEST_F(SaleLookupTest, OnlyTheFourthEchoDecidesWhenLinkDetectionIsOn) {
  // The second and third cases are opposites: three good echoes with a lost fourth give the
  // warning, three lost echoes with a good fourth do not. The last case loses all four with
  // detection off and must still pass.
  struct Case {
    bool detection;
    std::deque<unsigned> times;
    bool warned;
  } cases[] = {
      {true, {0, 0, 5, 0}, false},
      {true, {0, 0, 0, 1000}, true},
      {true, {1000, 1000, 1000, 0}, false},
      {false, {1000, 1000, 1000, 1000}, false},
  };
  testing_support::WindowControls& w = Create();
  for (const Case& c : cases) {
    w.CheckBox1->setChecked(c.detection);
    echo->roundTripTimes = c.times;
    // One window serves all the cases and Memo1 keeps growing, so a refused query is recognised by
    // the count staying where it was before that query.
    const int loggedBefore = static_cast<int>(Lines(w.Memo1).size());
    QuerySale("114/03/15", "0001", "00001");
    std::vector<std::string> shown = dialogs->Take();
    if (c.warned) {
      EXPECT_EQ(shown,
                std::vector<std::string>{"warning: 127.0.0.1:" + TerminalPath() + "連線失敗"});
      EXPECT_EQ(static_cast<int>(Lines(w.Memo1).size()), loggedBefore);
    } else {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(Lines(w.Memo1).back(), "127.0.0.1 連線正常...!");
    }
    // Four lines after each query, and not eight after the second, show that the echo log starts
    // afresh every time, also when the link is refused.
    EXPECT_EQ(Lines(w.Memo2).size(), 4u);
  }
}

TEST_F(SaleLookupTest, BadLinkLeavesTheLoadedSaleAlone) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  w.CheckBox1->setChecked(true);
  // The path is changed so that the warning can be seen to name what now stands in the field, not
  // the path of the open connection. A refusal at this point comes before the terminal connection
  // is touched, which is why both datasets keep the earlier sale.
  w.Ed_LOC->setText("E:\\OTHER\\POS_LOC.GDB");
  echo->roundTripTimes = {0, 0, 0, 1000};
  QuerySale("114/03/15", "0001", "00001");
  EXPECT_EQ(dialogs->Take(),
            std::vector<std::string>{"warning: 127.0.0.1:E:\\OTHER\\POS_LOC.GDB連線失敗"});
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000100002"});
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
}

TEST_F(SaleLookupTest, UnknownTerminalOrEmptyAddressIsRefused) {
  databases.Execute(SampleDb::Central,
                    "INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES ('0009', NULL)");
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00001");
  // Empties the list of recorded dialogs, so that the loop sees just what its own queries show.
  dialogs->Take();
  for (const char* terminal : {"0099", "0003", "0009", "12", "'--'"}) {
    QuerySale("114/03/15", terminal, "00002");
    EXPECT_EQ(dialogs->Take(), std::vector<std::string>{"warning: 機號資料錯誤.."}) << terminal;
    EXPECT_EQ(w.Ed_Mchno->text(), "") << terminal;
    EXPECT_EQ(Focused(), w.Ed_Mchno) << terminal;
    EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000100001"})
        << terminal;
  }
  // The single line comes from the first, successful query; a refused terminal number writes
  // nothing to the query log.
  EXPECT_EQ(Lines(w.Memo1).size(), 1u);
}

TEST_F(SaleLookupTest, ShortTerminalAndSaleNumbersAreUsedAsTyped) {
  databases.Execute(SampleDb::Central,
                    "INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES ('1', '127.0.0.1')");
  databases.Execute(
      SampleDb::Terminal,
      "INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO, INV3_SW) VALUES ('114/05/01', '123', '1', '0')");
  testing_support::WindowControls& w = Create();
  // Nothing is padded with zeros: "1" and "23" are joined to "123". The stored number comes back
  // filled with blanks to nine characters, the length of a full key such as 000100002, and is
  // still found by the short one.
  QuerySale("114/05/01", "1", "23");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"123      "});
}

TEST_F(SaleLookupTest, SaleNotFound) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  // A selection made by hand, different from the one the sale brought, shows at the end that a
  // query without a result leaves the invoice kind alone.
  w.Combo_Inv->setCurrentIndex(1);
  QuerySale("114/03/15", "0001", "99999");
  EXPECT_EQ(dialogs->Take(), std::vector<std::string>{"warning: 查無此單號!"});
  EXPECT_EQ(Focused(), w.MaskEdit1);
  // Not found differs from failed: the header statement ran, so the dataset is open with no rows,
  // whereas a failing statement leaves it closed.
  EXPECT_TRUE(w.Desk().CDS_Main.Active());
  EXPECT_EQ(w.Desk().CDS_Main.RecordCount(), 0);
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 0);
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(w.Ed_Vip->text(), "");
  EXPECT_EQ(w.Ed_IPOINT->text(), "0");
  EXPECT_EQ(w.ED_CO_NAME->text(), "");
  EXPECT_EQ(w.Ed_Old->text(), "");
  // The business number and the invoice kind stay as they were, while the points go back to 0 and
  // the invoice fields are emptied.
  EXPECT_EQ(w.Ed_BusNum->text(), "12345675");
  EXPECT_EQ(w.Combo_Inv->currentIndex(), 1);
}

TEST_F(SaleLookupTest, EmptyDateIsLookedUpAsTheEmptyMask) {
  testing_support::WindowControls& w = Create();
  w.Ed_Mchno->setText("0001");
  w.Ed_Salno->setText("00001");
  QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(dialogs->Take(), std::vector<std::string>{"warning: 查無此單號!"});
  // An untouched date field yields its mask with blanks for the digits, and that text is what goes
  // into the first parameter. Building the expected value through TParam makes both sides the same
  // kind of value.
  EXPECT_EQ(w.Desk().CDS_Main.CommandText().Params[0].Value,
            db::TParam({"", std::string("   /  /  ")}).Value);
}

TEST_F(SaleLookupTest, OddKeysAreLookedUpLiterally) {
  testing_support::WindowControls& w = Create();
  const char* odd[][3] = {{"114/03/15", "0001", "' OR "},
                          {"114/03/15", "0001", "\xAC\x64;--"},
                          {"114/03/15", "0001", "\x81\x30\xFF\xFE\x80"}};
  for (const auto& key : odd) {
    w.MaskEdit1->setText("1140315");
    // SetText takes the bytes as they stand, where setText takes a QString, so keys that are not
    // proper text can be entered too.
    w.Ed_Mchno->SetText(key[1]);
    w.Ed_Salno->SetText(key[2]);
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(dialogs->Take(), std::vector<std::string>{"warning: 查無此單號!"});
    // The second parameter is the terminal followed by the sale number, byte for byte. Together
    // with the unchanged row count after the loop this shows that quotes and comment marks in a
    // key are treated as data and not as SQL.
    EXPECT_EQ(w.Desk().CDS_Main.CommandText().Params[1].Value,
              db::TParam({"", std::string("0001") + key[2]}).Value);
  }
  EXPECT_EQ(Value(SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAIN"), "5");
}

TEST_F(SaleLookupTest, InvoiceKindSelectsTheMatchingItemOrKeepsTheSelection) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/16", "0001", "00001");  // INV3_SW 7
  EXPECT_EQ(w.Combo_Inv->currentText(), U("7,簡二聯"));
  // No item of the list begins with 5, so the selection must remain at the 7 left by the previous
  // query.
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET INV3_SW = '5' WHERE SAL_NO = '000100002'");
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_EQ(w.Combo_Inv->currentText(), U("7,簡二聯"));
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET INV3_SW = '0' WHERE SAL_NO = '000100002'");
  // KEEP is a marker that has to be gone afterwards. The selection moves from 7 to 0 during this
  // query, and the invoice number in the field shows that the query still filled it.
  w.ED_CO_NAME->setText("KEEP");
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_EQ(w.Combo_Inv->currentText(), U("0,不開"));
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345679");  // filled by the query, not emptied by a change
}

TEST_F(SaleLookupTest, EarnedPointsCountExactlyYLines) {
  // Only a capital Y counts: in 00102 the lower-case y and the empty flag add nothing, so the
  // result is 100. A negative amount lowers the sum (100 - 30 = 70), a fraction is kept, and a
  // missing amount does no harm on a line that is not counted. Sale 00105 has to stay last,
  // because the checks after the loop look at the window as that sale left it.
  struct Case {
    const char* sale;
    std::vector<std::pair<const char*, const char*>> lines;
    const char* points;
  } cases[] = {
      {"00101", {{"Y", "100"}, {"Y", "50"}, {"N", "30"}}, "150"},
      {"00102", {{"Y", "100"}, {"y", "50"}, {"", "30"}}, "100"},
      {"00103", {{"Y", "100"}, {"Y", "-30"}}, "70"},
      {"00104", {{"Y", "99.5"}}, "99.5"},
      {"00106", {{"N", ""}, {"Y", "12"}}, "12"},
      {"00105", {}, "0"},
  };
  for (const Case& c : cases) AddSale(c.sale, c.lines);
  testing_support::WindowControls& w = Create();
  for (const Case& c : cases) {
    QuerySale("114/04/01", "0001", c.sale);
    EXPECT_EQ(w.Ed_IPOINT->text().toStdString(), c.points) << c.sale;
    // RecNo counts from 1, and 0 stands for an empty dataset. Where there are lines, the pass that
    // adds up the points must end on the first one again.
    EXPECT_EQ(w.Desk().CDS_Mast.RecNo(), c.lines.empty() ? 0 : 1) << c.sale;
  }
  // The sale without lines: nothing to show, the focus still goes to the card number.
  EXPECT_EQ(w.ED_CO_NAME->text(), "");
  EXPECT_EQ(w.Ed_Old->text(), "");
  EXPECT_EQ(Focused(), w.Ed_Vip);
  EXPECT_TRUE(dialogs->Take().empty());
}

TEST_F(SaleLookupTest, CountedLineWithoutAmountFailsTheQueryAfterLoading) {
  // The second line counts towards the points but has no amount, so adding up fails when header
  // and lines are already loaded. The window then shows the two new lines beside the points and
  // the invoice of sale 00002.
  AddSale("00201", {{"Y", "10"}, {"Y", ""}});
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  QuerySale("114/04/01", "0001", "00201");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo1).back(), "127.0.0.1 查詢失敗...!");
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 2);
  EXPECT_EQ(w.Desk().CDS_Mast.RecNo(), 1);  // the points pass puts the grid back where it was
  EXPECT_EQ(w.Ed_IPOINT->text(), "499");
  EXPECT_EQ(w.Ed_Vip->text(), "");  // step 10 skipped: not the new sale's CARD9
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345679");
}

TEST_F(SaleLookupTest, ItemStatementFailingLeavesTheNewHeaderLoaded) {
  // The extra product row makes the item statement of sale 000100002 fail. The sale loaded first
  // has a different product, 4710000000028, and is not affected.
  databases.Execute(SampleDb::Terminal, "INSERT INTO PROD_SALE VALUES ('4710000000035', 'dup')");
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/16", "0001", "00001");
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo1).back(), "127.0.0.1 查詢失敗...!");
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000100002"});
  EXPECT_EQ(w.Combo_Inv->currentText(), U("3,手開三聯"));
  EXPECT_EQ(w.Ed_BusNum->text(), "12345675");
  EXPECT_TRUE(w.SpeedButton4->isEnabled());
  // The items are closed, not left showing the lines of the earlier sale under the new header. The
  // fields filled after the item statement still hold that earlier sale's points, invoice and
  // card.
  EXPECT_FALSE(w.Desk().CDS_Mast.Active());
  EXPECT_EQ(w.DBGrid2->model()->columnCount(), 0);
  EXPECT_EQ(w.Ed_IPOINT->text(), "45");
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345682");
  EXPECT_EQ(w.Ed_Vip->text(), "WL8800000001");
}

TEST_F(SaleLookupTest, HeaderStatementFailingClosesTheHeaderOnly) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  // Dropping a column that the header statement reads makes that statement fail on a connection
  // that otherwise works. The item statement is then not reached, so the three lines of the first
  // sale remain.
  databases.Execute(SampleDb::Terminal, "ALTER TABLE LOC_MAIN DROP HU_PER");
  QuerySale("114/03/15", "0001", "00001");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo1).back(), "127.0.0.1 查詢失敗...!");
  EXPECT_FALSE(w.Desk().CDS_Main.Active());
  EXPECT_EQ(Column(w.Desk().CDS_Mast, "SAL_NO"), std::vector<std::string>(3, "000100002"));
}

TEST_F(SaleLookupTest, UnreachableTerminalDatabaseKeepsTheLoadedSale) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  w.Ed_LOC->SetText(databases.Dir() + "/MISSING.FDB");
  QuerySale("114/03/15", "0001", "00001");
  EXPECT_TRUE(dialogs->Take().empty());
  // A database that cannot be opened is told in the query log without a dialog, unlike a bad link.
  // The connection fails before either dataset is closed, so the first sale stays whole.
  EXPECT_EQ(Lines(w.Memo1),
            (std::vector<std::string>{"127.0.0.1 連線正常...!", "127.0.0.1 查詢失敗...!"}));
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000100002"});
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
  EXPECT_EQ(w.Ed_BusNum->text(), "12345675");
}

TEST_F(SaleLookupTest, QueryLogKeepsItsLatestLines) {
  testing_support::WindowControls& w = Create();
  const int kept = app::TFormVarnel::kQueryLogLines;
  // The log is filled exactly to its limit, so the one line the query adds pushes out "earlier 1".
  // The lines from "earlier 2" to the last one then take the indexes 0 to kept - 2, and the new
  // line stands at kept - 1.
  for (int line = 1; line <= kept; ++line)
    w.Memo1->appendPlainText(QString("earlier %1").arg(line));
  QuerySale("114/03/15", "0001", "00002");
  const std::vector<std::string> lines = Lines(w.Memo1);
  ASSERT_EQ(static_cast<int>(lines.size()), kept);
  EXPECT_EQ(lines.front(), "earlier 2");
  EXPECT_EQ(lines[kept - 2], "earlier " + std::to_string(kept));
  EXPECT_EQ(lines.back(), "127.0.0.1 連線正常...!");
}

TEST_F(SaleLookupTest, WindowWithALoadedSaleIsDestroyedWithItsGrids) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  ASSERT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
  // The click moves the dataset off its first record, so the window is destroyed while grid and
  // dataset are in use and not just freshly loaded.
  QTest::mouseClick(w.DBGrid2->viewport(), Qt::LeftButton, {},
                    w.DBGrid2->visualRect(w.DBGrid2->model()->index(1, 2)).center());
  ASSERT_EQ(w.Desk().CDS_Mast.RecNo(), 2);
  // A QPointer turns null when its object is deleted. The pointers have to be taken before
  // DestroyWindow, since the widgets cannot be asked for their models afterwards.
  const QPointer<QAbstractItemModel> items(w.DBGrid2->model());
  const QPointer<QAbstractItemModel> header(w.DBGrid1->model());
  const QPointer<QWidget> grid(w.DBGrid2);
  DestroyWindow();
  EXPECT_TRUE(items.isNull());
  EXPECT_TRUE(header.isNull());
  EXPECT_TRUE(grid.isNull());
}

TEST_F(SaleLookupTest, TerminalConnectionUsesTheAddressPathAndCentralCredentials) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00001");
  const db::ParamList& params = w.Desk().TerminalConnection().Params;
  EXPECT_EQ(params.Value("Database"), "127.0.0.1:" + TerminalPath());
  EXPECT_EQ(params.Value("User_Name"), w.Desk().CentralConnection().Params.Value("User_Name"));
  EXPECT_EQ(params.Value("Password"), databases.Password());
  EXPECT_FALSE(params.Has("ServerCharSet"));
  EXPECT_FALSE(params.Has("ErrorResourceFile"));
  std::vector<std::string> names;
  for (const auto& item : params.Items()) names.push_back(item.first);
  // The list is compared in order, so a parameter that is added, left out or moved is noticed
  // here.
  EXPECT_EQ(names,
            (std::vector<std::string>{"DriverName", "Database", "RoleName", "User_Name", "Password",
                                      "SQLDialect", "BlobSize", "CommitRetain", "WaitOnLocks",
                                      "LocaleCode", "Interbase TransIsolation", "Trim Char"}));
}

TEST_F(SaleLookupTest, CentralServerUnreachableShowsTheErrorBox) {
  databases.WriteSettingsFiles(services.Desk.SettingsDir,
                               testing_support::CentralServer::Unreachable);
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00001");
  std::vector<std::string> shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  // Just the kind of the box is compared, as the rest is the driver's text; that text must not
  // contain the password.
  EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
  EXPECT_EQ(shown[0].find(databases.Password()), std::string::npos);
  // The terminal lookup is the first step, so its failure leaves both logs empty: no echo has been
  // sent yet.
  EXPECT_TRUE(Lines(w.Memo1).empty());
  EXPECT_TRUE(Lines(w.Memo2).empty());
}

TEST_F(SaleLookupTest, TerminalAddedByAnotherClientIsFoundByTheNextLookup) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00001");
  // The row is added after the window has already done one lookup, so an answer kept from that
  // lookup or an old view of the table would miss it.
  databases.Execute(SampleDb::Central,
                    "INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES ('0007', '127.0.0.1')");
  databases.Execute(
      SampleDb::Terminal,
      "INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO) VALUES ('114/03/15', '000700001', '0007')");
  QuerySale("114/03/15", "0007", "00001");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000700001"});
}

TEST_F(SaleLookupTest, NextQueryToTheSameTerminalKeepsItsAttachment) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  const std::vector<std::string> first = TerminalAttachments();
  ASSERT_EQ(first.size(), 1u);
  QuerySale("114/03/16", "0001", "00001");
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_EQ(TerminalAttachments(), first);
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo1), std::vector<std::string>(3, "127.0.0.1 連線正常...!"));
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
}

TEST_F(SaleLookupTest, AnEditedPathOrAnotherTerminalAttachesAfresh) {
  // The second terminal reaches the same machine and the same database file under another address.
  // The address is thus what differs, and TerminalAttachments can watch the connections of both
  // terminals.
  databases.Execute(SampleDb::Central,
                    "INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES ('0008', 'localhost')");
  databases.Execute(
      SampleDb::Terminal,
      "INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO) VALUES ('114/03/15', '000800001', '0008')");
  // Each case changes something before its query and is compared with the attachment of the case
  // before it. Typing the identical path again already counts: the edit itself leads to a new
  // attachment, even though the resulting text is the same.
  struct Case {
    const char* what;
    std::function<void(testing_support::WindowControls&)> change;
    const char* terminal;
    const char* sale;
    const char* address;
  } cases[] = {
      {"the operator types the same path again",
       [this](testing_support::WindowControls& w) {
         w.Ed_LOC->clear();
         Type(w.Ed_LOC, QString::fromStdString(TerminalPath()));
       },
       "0001", "00002", "127.0.0.1"},
      {"another terminal", [](testing_support::WindowControls&) {}, "0008", "00001", "localhost"},
      {"back to the first terminal", [](testing_support::WindowControls&) {}, "0001", "00001",
       "127.0.0.1"},
  };
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  std::vector<std::string> before = TerminalAttachments();
  for (const Case& c : cases) {
    c.change(w);
    QuerySale("114/03/15", c.terminal, c.sale);
    EXPECT_TRUE(dialogs->Take().empty()) << c.what;
    EXPECT_EQ(Lines(w.Memo1).back(), std::string(c.address) + " 連線正常...!") << c.what;
    EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"),
              std::vector<std::string>{std::string(c.terminal) + c.sale})
        << c.what;
    const std::vector<std::string> after = TerminalAttachments();
    ASSERT_EQ(after.size(), 1u) << c.what;  // the previous attachment was closed
    EXPECT_NE(after, before) << c.what;
    before = after;
  }
}

TEST_F(SaleLookupTest, AnAttachmentTheServerEndedIsReplacedWithoutAnError) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/16", "0001", "00001");
  // In Firebird, deleting a row of MON$ATTACHMENTS ends that connection, here every one but the
  // helper's own. The window learns of it no earlier than its next use, and the query must then
  // connect again and log the normal line, with no failure line in between.
  databases.Execute(SampleDb::Terminal,
                    "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                    " AND MON$SYSTEM_FLAG = 0");
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo1), std::vector<std::string>(2, "127.0.0.1 連線正常...!"));
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000100002"});
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
  EXPECT_EQ(w.Ed_IPOINT->text(), "499");
  EXPECT_EQ(TerminalAttachments().size(), 1u);
}

TEST_F(SaleLookupTest, RowsAnotherClientCommittedShowAtTheNextQuery) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  // The new line carries one point, so the expected values are 3 + 1 = 4 lines and 499 + 1 = 500
  // points. As the attachment is kept between queries, this also shows that each query reads the
  // data as it is now, not as it was when the connection was made.
  databases.Execute(
      SampleDb::Terminal,
      "INSERT INTO LOC_MAST (SAL_DATE, SAL_NO, SAL_SEQ, PDC_NO, CO_NAME, POINT_YN, AMT)"
      " VALUES ('114/03/15', '000100002', 9, '4710000000011', 'AB12345679', 'Y', 1)");
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CO_NO = '87654321' WHERE SAL_NO = '000100002'");
  QuerySale("114/03/15", "0001", "00002");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 4);
  EXPECT_EQ(w.Ed_IPOINT->text(), "500");
  EXPECT_EQ(w.Ed_BusNum->text(), "87654321");
}

TEST_F(SaleLookupTest, MissingProductLineIsNotLoaded) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/16", "0001", "00001");
  EXPECT_EQ(Column(w.Desk().CDS_Mast, "PDC_NO"), std::vector<std::string>{"4710000000028"});
  EXPECT_EQ(w.Ed_IPOINT->text(), "45");
}

TEST_F(SaleLookupTest, ClickingAnItemLineNamesItsInvoice) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  const QRect third = w.DBGrid2->visualRect(w.DBGrid2->model()->index(2, 1));
  QTest::mouseClick(w.DBGrid2->viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_EQ(w.Desk().CDS_Mast.RecNo(), 3);
  // Ed_Old follows the clicked line, while ED_CO_NAME keeps the invoice of the first line that the
  // query put there.
  EXPECT_EQ(w.Ed_Old->text(), "AB12345680");
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345679");
}

TEST_F(SaleLookupTest, ReopeningTheItemsWithoutTitlingShowsFieldNames) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00002");
  // Opening the dataset again builds the columns anew under their field names. The titles do not
  // survive this, so SetItemGridTitles has to be called after each opening of the items.
  w.Desk().CDS_Mast.Close();
  w.Desk().CDS_Mast.Open();
  EXPECT_EQ(w.DBGrid2->model()->headerData(0, Qt::Horizontal).toString(), "SAL_DATE");
  EXPECT_EQ(w.DBGrid2->model()->headerData(4, Qt::Horizontal).toString(), "CO_NAME");
  w.Form().SetItemGridTitles();
  EXPECT_EQ(w.DBGrid2->model()->headerData(4, Qt::Horizontal).toString(), U("發票號碼"));
}

}  // namespace
