// The corrections of a loaded sale on real sample databases: member card, business number and
// invoice kind and number, read back from the terminal and the central database.
#include <QDate>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>

#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "db/TwoPhaseTransaction.h"
#include "platform/Big5.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/DyingCorrection.h"
#include "tests/support/FailureLogCapture.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::SaleWindowFixture;
using testing_support::SampleDb;

using Texts = std::vector<std::string>;

const char* const kDone = "information: 資料異動完成..!";
const char* const kNoSale = "warning: 尚未查到銷售單, 資料未異動!";
const char* const kRefused = "warning: 此銷售單已被其他人異動, 資料未異動! 已重新載入.";

// Sale 00001 of 114/03/15 carries no member and no business number; sale 00002 has two
// invoices: lines 1 and 2 on AB12345679, line 3 on AB12345680.
class CorrectionsTest : public SaleWindowFixture {
 protected:
  testing_support::WindowControls& CreateWithSale(const char* sale) {
    testing_support::WindowControls& w = Create();
    QuerySale("114/03/15", "0001", sale);
    EXPECT_TRUE(dialogs->Take().empty());
    return w;
  }

  void ChooseInvoiceKind(int index) { ChooseInvoiceKindIn(Window(), index); }

  void ChooseInvoiceKindIn(testing_support::WindowControls& w, int index) {
    w.Combo_Inv->setCurrentIndex(index);
    emit w.Combo_Inv->activated(index);
  }

  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // One column of the header row of a 114/03/15 sale, "<null>" for null.
  std::string Header(const char* column, const char* saleNo) {
    return Value(SampleDb::Terminal,
                 std::string("SELECT ") + column +
                     " FROM LOC_MAIN WHERE SAL_DATE = '114/03/15' AND SAL_NO = :SAL_NO",
                 {{"SAL_NO", std::string(saleNo)}});
  }

  // "CO_NAME|TRN_CODE" (the number without the blanks of its CHAR column) of every line of a
  // 114/03/15 sale, in line order.
  Texts Lines(const char* saleNo) {
    db::RowSet rows =
        databases.Query(SampleDb::Terminal,
                        "SELECT TRIM(CO_NAME), COALESCE(TRN_CODE, '<null>') FROM LOC_MAST"
                        " WHERE SAL_DATE = '114/03/15' AND SAL_NO = :SAL_NO ORDER BY SAL_SEQ",
                        {{"SAL_NO", std::string(saleNo)}});
    Texts lines;
    for (const std::vector<db::Cell>& row : rows.Rows)
      lines.push_back(platform::big5::ToUtf8(row[0].Text) + "|" +
                      platform::big5::ToUtf8(row[1].Text));
    return lines;
  }

  // Every row of a history table, its columns joined by "|" ("<null>" for null).
  Texts History(const char* table) {
    db::RowSet rows = databases.Query(SampleDb::Central, std::string("SELECT * FROM ") + table);
    Texts result;
    for (const std::vector<db::Cell>& row : rows.Rows) {
      std::string line;
      for (const db::Cell& cell : row)
        line += (line.empty() ? "" : "|") +
                (cell.IsNull ? "<null>" : platform::big5::ToUtf8(cell.Text));
      result.push_back(line);
    }
    return result;
  }

  // Ends every other attachment to the database, as a server going down does for the window.
  void DropWindowConnections(SampleDb which) {
    databases.Execute(which,
                      "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                      " AND MON$SYSTEM_FLAG = 0");
  }
};

TEST_F(CorrectionsTest, CardNumbersLoseOneLeadingWLThenOneLeadingAt) {
  for (const char* id : {"WL12345", "wl12345", "WL123", "@123"})
    databases.Execute(SampleDb::Central,
                      "INSERT INTO MEMBER (MEMBER_ID, MEMBER_NAME) VALUES (:ID, :NAME)",
                      {{"ID", std::string(id)}, {"NAME", std::string(id)}});
  testing_support::WindowControls& w = CreateWithSale("00001");
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"WL12345", "12345"},   {"@12345", "12345"}, {"WL@12345", "12345"}, {"@WL12345", "WL12345"},
      {"wl12345", "wl12345"}, {"WLWL123", "WL123"}, {"@@123", "@123"},
  };
  // clang-format on
  for (const auto& [typed, lookedUp] : cases) {
    EnterCard(typed);
    EXPECT_TRUE(dialogs->Take().empty()) << typed;
    EXPECT_EQ(w.Ed_Vip->text().toStdString(), lookedUp) << typed;
    EXPECT_EQ(w.Ed_Memberid->text().toStdString(), lookedUp) << typed;
    const std::string name = std::string(lookedUp) == "12345" ? "林志豪" : lookedUp;
    EXPECT_EQ(w.Ed_Name->text().toStdString(), name) << typed;
    EXPECT_TRUE(w.SpeedButton2->isEnabled()) << typed;
  }
}

TEST_F(CorrectionsTest, UnknownCardWarnsEmptiesTheCardAndDisablesTheSave) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  EnterCard("WL12345");
  ASSERT_TRUE(w.SpeedButton2->isEnabled());
  for (const char* card : {"WL99999", "", "' OR '1'='1", "88000000%", "8800000001;DELETE"}) {
    EnterCard(card);
    EXPECT_EQ(dialogs->Take(), Texts{"warning: 會員卡號錯誤..!"}) << card;
    EXPECT_FALSE(w.SpeedButton2->isEnabled()) << card;
    EXPECT_EQ(w.Ed_Vip->text(), "") << card;
    EXPECT_EQ(Focused(), w.Ed_Vip) << card;
    EXPECT_EQ(w.Ed_Memberid->text(), QString::fromUtf8(card).remove(0, card[0] == 'W' ? 2 : 0))
        << card;
    EXPECT_EQ(w.Ed_Name->text().toStdString(), "林志豪") << card;
  }
  EXPECT_EQ(Value(SampleDb::Central, "SELECT COUNT(*) FROM MEMBER"), "3");

  // Longer than any member id: the lookup statement itself refuses it, nothing changes.
  EnterCard("WL8800000001; DELETE FROM MEMBER");
  const Texts shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("too long"), std::string::npos) << shown[0];
  EXPECT_EQ(w.Ed_Memberid->text(), "8800000001; DELETE FROM MEMBER");
  EXPECT_EQ(Value(SampleDb::Central, "SELECT COUNT(*) FROM MEMBER"), "3");

  w.Ed_Vip->clear();
  Type(w.Ed_Vip, "12345");
  Press(w.Ed_Vip, Qt::Key_Tab);
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
}

TEST_F(CorrectionsTest, MemberSaveWritesTheLoadedSaleAndAHistoryRow) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  EnterCard("WL12345");
  // The keys come from the loaded sale, not from what the key fields show now.
  w.MaskEdit1->setText("1140316");
  w.Ed_Salno->setText("00002");
  Click(w.SpeedButton2);

  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  EXPECT_EQ(Header("CST_NO || '|' || IC_CARD || '|' || TRN_CODE", "000100001"), "12345|12345|");
  EXPECT_EQ(Header("CST_NO || '|' || TRN_CODE", "000100002"), "|1");
  EXPECT_EQ(History("POINT_PACK_HIST"), Texts{"114/03/15|000100001|12345|315|2026/12/15|"});
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
  // The loaded header is not read again.
  EXPECT_EQ(platform::big5::ToUtf8(w.Desk().CDS_Main.FieldByName("CST_NO").AsString()), "");
}

TEST_F(CorrectionsTest, PointsThatAreNotANumberAreSavedAsZero) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  EnterCard("12345");
  w.Ed_IPOINT->setText("12a");
  Click(w.SpeedButton2);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(History("POINT_PACK_HIST"), Texts{"114/03/15|000100001|12345|0|2026/12/15|"});
}

TEST_F(CorrectionsTest, TheHistoryDateIsTheWorkstationsGregorianDate) {
  services.Desk.Today = nullptr;
  testing_support::WindowControls& w = CreateWithSale("00001");
  const std::string before = QDate::currentDate().toString("yyyy/MM/dd").toStdString();
  w.Ed_BusNum->setText("12345675");
  Click(w.SpeedButton4);
  const std::string after = QDate::currentDate().toString("yyyy/MM/dd").toStdString();
  const std::string written = Value(SampleDb::Central, "SELECT CHG_DATE FROM BUSNUM_PACK_HIST");
  EXPECT_TRUE(written == before || written == after) << written;
  EXPECT_EQ(written.size(), 10u);
}

TEST_F(CorrectionsTest, ASaleWithAMemberAsksBeforeLookingUpAnother) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/16", "0001", "00001");
  ASSERT_EQ(w.Ed_Vip->text(), "WL8800000001");
  w.Ed_Name->setText("before");

  dialogs->confirmAnswers = {false};
  EnterCard("8800000002");
  EXPECT_EQ(dialogs->Take(), Texts{"confirm: 資料已補登..!. 是否繼續 ?"});
  EXPECT_EQ(w.Ed_Vip->text(), "8800000002");
  EXPECT_EQ(w.Ed_Memberid->text(), "");
  EXPECT_EQ(w.Ed_Name->text(), "before");
  EXPECT_FALSE(w.SpeedButton2->isEnabled());

  dialogs->confirmAnswers = {true};
  EnterCard("8800000002");
  EXPECT_EQ(dialogs->Take(), Texts{"confirm: 資料已補登..!. 是否繼續 ?"});
  EXPECT_EQ(w.Ed_Name->text().toStdString(), "陳美玲");
  Click(w.SpeedButton2);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(
      Value(
          SampleDb::Terminal,
          "SELECT CST_NO || '|' || IC_CARD FROM LOC_MAIN WHERE SAL_DATE = '114/03/16' AND SAL_NO = '000100001'"),
      "8800000002|8800000002");
  EXPECT_EQ(History("POINT_PACK_HIST"), Texts{"114/03/16|000100001|8800000002|45|2026/12/15|"});
}

TEST_F(CorrectionsTest, AMemberLookedUpForOneSaleCannotBeSavedIntoTheNextOne) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  EnterCard("12345");
  ASSERT_TRUE(w.SpeedButton2->isEnabled());
  QuerySale("114/03/15", "0001", "00003");
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  EXPECT_EQ(w.Ed_Memberid->text(), "12345");
  EXPECT_EQ(w.Ed_Name->text().toStdString(), "林志豪");

  EnterCard("12345");
  Click(w.SpeedButton2);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Header("CST_NO", "000100001"), "");
  EXPECT_EQ(Header("CST_NO", "000100003"), "12345");
}

TEST_F(CorrectionsTest, NoCorrectionIsWrittenWhenTheLastQueryFoundNoSale) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  QuerySale("114/03/15", "0001", "99999");
  EXPECT_EQ(dialogs->Take(), Texts{"warning: 查無此單號!"});

  EnterCard("12345");
  EXPECT_TRUE(dialogs->Take().empty());
  ASSERT_TRUE(w.SpeedButton2->isEnabled());
  Click(w.SpeedButton2);
  EXPECT_EQ(dialogs->Take(), Texts{kNoSale});
  EXPECT_FALSE(w.SpeedButton2->isEnabled());

  w.ED_CO_NAME->setText("ZZ00000000");
  w.Ed_Old->setText("AB12345679");
  for (QAbstractButton* command : {w.SpeedButton6, w.SpeedButton7}) {
    Click(command);
    EXPECT_EQ(dialogs->Take(), Texts{kNoSale});
  }
  EXPECT_EQ(Value(SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAIN WHERE TRN_CODE = ''"), "0");
  EXPECT_EQ(Value(SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAST WHERE TRN_CODE = ''"), "0");
  EXPECT_EQ(History("POINT_PACK_HIST"), Texts{});
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
}

TEST_F(CorrectionsTest, WithoutAQueryOrAfterCancelEveryCorrectionFailsBeforeWriting) {
  testing_support::WindowControls& w = Create();
  auto tryEveryCorrection = [&](const char* when) {
    EnterCard("12345");
    EXPECT_EQ(w.Ed_Vip->text(), "12345") << when;
    EXPECT_FALSE(w.SpeedButton2->isEnabled()) << when;
    w.Ed_BusNum->setText("12345675");
    w.SpeedButton4->setEnabled(true);
    for (QAbstractButton* command : {w.SpeedButton4, w.SpeedButton6, w.SpeedButton7})
      Click(command);
    const Texts shown = dialogs->Take();
    ASSERT_EQ(shown.size(), 4u) << when;
    for (const std::string& text : shown)
      EXPECT_EQ(text.rfind("error: CDS_Main", 0), 0u) << when << ": " << text;
    EXPECT_FALSE(w.SpeedButton4->isEnabled()) << when;
  };
  tryEveryCorrection("before the first query");
  QuerySale("114/03/15", "0001", "00002");
  Click(w.SpeedButton3);
  tryEveryCorrection("after cancel");
  EXPECT_EQ(Value(SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAIN WHERE TRN_CODE = ''"), "0");
  EXPECT_EQ(Value(SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAST WHERE TRN_CODE = ''"), "0");
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
}

TEST_F(CorrectionsTest, AnInvalidBusinessNumberIsNeverWritten) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  for (const char* number :
       {"", "12345678", "1234567", "0000001'", "\xA4\x40\xA4\x47\xA4\x54\xA5\x7C"}) {
    w.Ed_BusNum->SetText(number);
    Click(w.SpeedButton4);
    EXPECT_EQ(dialogs->Take(), Texts{"plain: 統一編號資料異常.....請修正"}) << number;
    EXPECT_TRUE(w.SpeedButton4->isEnabled()) << number;
    EXPECT_EQ(w.Ed_BusNum->Text(), number);
  }
  EXPECT_EQ(Header("CO_NO", "000100001"), "<null>");
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
}

TEST_F(CorrectionsTest, AValidBusinessNumberIsWrittenAndTheHeaderReloaded) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  w.MaskEdit1->setText("1140316");
  w.Ed_BusNum->setText("10000004");
  Click(w.SpeedButton4);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(Header("CO_NO || '|' || TRN_CODE", "000100001"), "10000004|");
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{"114/03/15|000100001|10000004|2026/12/15|"});
  EXPECT_EQ(w.DBGrid1->model()->index(0, 3).data().toString(), "10000004");
  EXPECT_EQ(w.Ed_BusNum->text(), "10000004");
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);

  QuerySale("114/03/15", "0001", "00001");
  EXPECT_TRUE(w.SpeedButton4->isEnabled());
}

// A sale deleted since it was loaded changed too: no history row claims a change that was not
// written, and the window shows that the sale is gone.
TEST_F(CorrectionsTest, ABusinessNumberForASaleDeletedMeanwhileIsRefused) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  databases.Execute(SampleDb::Terminal, "DELETE FROM LOC_MAST WHERE SAL_NO = '000100001'");
  databases.Execute(SampleDb::Terminal, "DELETE FROM LOC_MAIN WHERE SAL_NO = '000100001'");
  w.Ed_BusNum->setText("12345675");
  Click(w.SpeedButton4);
  EXPECT_EQ(dialogs->Take(), Texts{kRefused});
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
  EXPECT_EQ(w.Desk().CDS_Main.RecordCount(), 0);
}

TEST_F(CorrectionsTest, ByInvoiceChangesOnlyTheLinesOfTheInvoiceNamedInEdOld) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  QModelIndex third = w.DBGrid2->model()->index(2, 0);
  QTest::mouseClick(w.DBGrid2->viewport(), Qt::LeftButton, {},
                    w.DBGrid2->visualRect(third).center());
  ASSERT_EQ(w.Ed_Old->text(), "AB12345680");
  ChooseInvoiceKind(3);  // 7,簡二聯
  w.ED_CO_NAME->clear();
  Type(w.ED_CO_NAME, "zx'--9");
  w.Ed_BusNum->setText("87654321");  // copied into the history as it stands, without the check

  Click(w.SpeedButton7);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "ZX'--9|"}));
  EXPECT_EQ(Header("INV3_SW || '|' || TRN_CODE || '|' || CO_NO", "000100002"), "7||12345675");
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{"114/03/15|000100002|87654321|2026/12/15|"});
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  // Both data sets are read again, the item grid titled, the first line current.
  EXPECT_EQ(Column(w.Desk().CDS_Mast, "CO_NAME"),
            (Texts{"AB12345679", "AB12345679", "ZX'--9    "}));
  EXPECT_EQ(Column(w.Desk().CDS_Main, "INV3_SW"), Texts{"7"});
  EXPECT_EQ(w.DBGrid2->model()->headerData(4, Qt::Horizontal).toString().toStdString(), "發票號碼");
  EXPECT_EQ(w.Desk().CDS_Mast.RecNo(), 1);
  EXPECT_EQ(w.Ed_Old->text(), "AB12345680");
  EXPECT_EQ(w.Combo_Inv->currentIndex(), 3);
}

TEST_F(CorrectionsTest, ByTransactionChangesEveryLineOfTheSale) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  w.ED_CO_NAME->setText("CD11111111");
  Click(w.SpeedButton6);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Lines("000100002"), (Texts{"CD11111111|", "CD11111111|", "CD11111111|"}));
  EXPECT_EQ(Lines("000100001"), (Texts{"AB12345678|1", "AB12345678|1", "AB12345678|1"}));
  EXPECT_EQ(Header("INV3_SW || '|' || TRN_CODE", "000100002"), "3|");
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{"114/03/15|000100002|12345675|2026/12/15|"});
}

TEST_F(CorrectionsTest, AnInvoiceNumberThatMatchesNoLineStillWritesTheKindAndTheHistory) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  w.ED_CO_NAME->setText("CD11111111");
  for (const char* old : {"AB1234567", "ab12345679", "' OR ''='"}) {
    w.Ed_Old->SetText(old);
    Click(w.SpeedButton7);
    EXPECT_EQ(dialogs->Take(), Texts{kDone}) << old;
  }
  EXPECT_EQ(Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "AB12345680|1"}));
  EXPECT_EQ(Header("TRN_CODE", "000100002"), "");
  EXPECT_EQ(History("BUSNUM_PACK_HIST").size(), 3u);
}

TEST_F(CorrectionsTest, NoInvoiceEmptiesTheNumberWhichMayBeTypedAgain) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  ChooseInvoiceKind(1);  // 2,手開二聯
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345679");
  ChooseInvoiceKind(0);  // 0,不開
  EXPECT_EQ(w.ED_CO_NAME->text(), "");
  Click(w.SpeedButton6);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Lines("000100002"), (Texts{"|", "|", "|"}));
  EXPECT_EQ(Header("INV3_SW", "000100002"), "0");

  Type(w.ED_CO_NAME, "EF22222222");
  Click(w.SpeedButton6);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Lines("000100002"), (Texts{"EF22222222|", "EF22222222|", "EF22222222|"}));
  EXPECT_EQ(Header("INV3_SW", "000100002"), "0");

  w.Combo_Inv->setCurrentIndex(-1);
  Click(w.SpeedButton6);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Header("'[' || INV3_SW || ']'", "000100002"), "[ ]");
}

TEST_F(CorrectionsTest, AFailingHistoryInsertLeavesTheTerminalUnchangedAndReportsNoSuccess) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  databases.FailHistoryInserts();
  auto shownError = [&] {
    const Texts shown = dialogs->Take();
    return shown.size() == 1 &&
           shown[0].find(testing_support::FirebirdFixture::kHistoryRefused) != std::string::npos &&
           shown[0].rfind("error: ", 0) == 0;
  };

  EnterCard("12345");
  Click(w.SpeedButton2);
  EXPECT_TRUE(shownError());
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  EXPECT_EQ(Header("CST_NO || '|' || TRN_CODE", "000100002"), "|1");

  w.Ed_BusNum->setText("00000005");
  Click(w.SpeedButton4);
  EXPECT_TRUE(shownError());
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(Header("CO_NO || '|' || TRN_CODE", "000100002"), "12345675|1");

  w.ED_CO_NAME->setText("CD11111111");
  Click(w.SpeedButton6);
  EXPECT_TRUE(shownError());
  EXPECT_EQ(Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "AB12345680|1"}));
  EXPECT_EQ(Header("INV3_SW || '|' || TRN_CODE", "000100002"), "3|1");
  // Without the reload the grid still shows what was loaded.
  EXPECT_EQ(Column(w.Desk().CDS_Mast, "CO_NAME")[0], "AB12345679");
  EXPECT_EQ(History("POINT_PACK_HIST"), Texts{});
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
}

TEST_F(CorrectionsTest, AFailingMemberLookupKeepsTheNormalisedCardAndTheSaveState) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  EnterCard("12345");
  ASSERT_TRUE(w.SpeedButton2->isEnabled());
  // Shut down, not only the attachment ended: a read on the central connection whose
  // attachment was ended is run once more on a fresh one.
  databases.ShutDown(SampleDb::Central);
  EnterCard("WL@8800000002");
  const Texts shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
  EXPECT_EQ(w.Ed_Vip->text(), "8800000002");
  EXPECT_EQ(w.Ed_Memberid->text(), "8800000002");
  EXPECT_EQ(w.Ed_Name->text().toStdString(), "林志豪");
  EXPECT_TRUE(w.SpeedButton2->isEnabled());

  databases.BringOnline(SampleDb::Central);
  EnterCard("8800000002");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(w.Ed_Name->text().toStdString(), "陳美玲");
}

TEST_F(CorrectionsTest, AFailingLineUpdateUndoesTheHeaderChange) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  ChooseInvoiceKind(3);  // 7,簡二聯
  w.ED_CO_NAME->setText("CD11111111");
  w.Ed_Old->SetText("AB12345679-longer-than-any-invoice-number");
  Click(w.SpeedButton7);
  const Texts shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(Header("INV3_SW || '|' || TRN_CODE", "000100002"), "3|1");
  EXPECT_EQ(Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "AB12345680|1"}));
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
}

TEST_F(CorrectionsTest, LostConnectionsReportTheErrorAndNothingAsDone) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  EnterCard("12345");
  DropWindowConnections(SampleDb::Central);
  Click(w.SpeedButton2);
  Texts shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  EXPECT_EQ(Header("CST_NO", "000100001"), "");  // nothing is written without the history row
  EXPECT_EQ(History("POINT_PACK_HIST"), Texts{});

  // The next command connects afresh instead of failing until the program restarts.
  QuerySale("114/03/15", "0001", "00001");
  EXPECT_TRUE(dialogs->Take().empty());
  DropWindowConnections(SampleDb::Terminal);
  w.Ed_BusNum->setText("12345675");
  Click(w.SpeedButton4);
  shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(Header("CO_NO", "000100001"), "<null>");
  EXPECT_EQ(History("BUSNUM_PACK_HIST"), Texts{});
}

// ---- All or nothing ------------------------------------------------------------------------

enum class Command { MemberSave, BusinessNumber, ByTransaction, ByInvoice };

const char* NameOf(Command command) {
  switch (command) {
    case Command::MemberSave:
      return "MemberSave";
    case Command::BusinessNumber:
      return "BusinessNumber";
    case Command::ByTransaction:
      return "ByTransaction";
    case Command::ByInvoice:
      return "ByInvoice";
  }
  return "";
}

void PrintTo(Command command, std::ostream* out) { *out << NameOf(command); }

// Sale 00002 before any correction, as `Written` reads it.
const Texts kUnchanged = {"header ||12345675|3|1", "line AB12345679|1", "line AB12345679|1",
                          "line AB12345680|1"};

// What each command writes into sale 00002, as `Written` reads it.
Texts WrittenBy(Command command) {
  switch (command) {
    case Command::MemberSave:
      return {"header 12345|12345|12345675|3|", "line AB12345679|1", "line AB12345679|1",
              "line AB12345680|1", "POINT_PACK_HIST 114/03/15|000100002|12345|499|2026/12/15|"};
    case Command::BusinessNumber:
      return {"header ||10000004|3|", "line AB12345679|1", "line AB12345679|1", "line AB12345680|1",
              "BUSNUM_PACK_HIST 114/03/15|000100002|10000004|2026/12/15|"};
    case Command::ByTransaction:
      return {"header ||12345675|7|", "line CD11111111|", "line CD11111111|", "line CD11111111|",
              "BUSNUM_PACK_HIST 114/03/15|000100002|12345675|2026/12/15|"};
    case Command::ByInvoice:
      return {"header ||12345675|7|", "line AB12345679|1", "line AB12345679|1", "line CD11111111|",
              "BUSNUM_PACK_HIST 114/03/15|000100002|12345675|2026/12/15|"};
  }
  return {};
}

// What an operator enters for a command.
struct Entries {
  const char* card;
  const char* businessNumber;
  int invoiceKind;  // the item of Combo_Inv
  const char* invoiceNumber;
  const char* oldInvoiceNumber;  // Ed_Old
};

// clang-format off
const Entries kThisOperator {"12345",      "10000004", 3, "CD11111111", "AB12345680"};  // 7,簡二聯
const Entries kOtherOperator{"8800000002", "00000005", 1, "EF22222222", "AB12345680"};  // 2,手開二聯
// clang-format on

class AllOrNothingTest : public CorrectionsTest {
 protected:
  void QueryCorrectedSale() {
    QuerySale("114/03/15", "0001", "00002");
    EXPECT_TRUE(dialogs->Take().empty());
  }

  // The command's values filled in as the operator does, the command's button clicked.
  void Run(Command command) { RunIn(Window(), command, kThisOperator); }

  void RunIn(testing_support::WindowControls& w, Command command, const Entries& entries) {
    switch (command) {
      case Command::MemberSave:
        EnterCardIn(w, entries.card);
        return Click(w.SpeedButton2);
      case Command::BusinessNumber:
        w.Ed_BusNum->setText(entries.businessNumber);
        return Click(w.SpeedButton4);
      case Command::ByTransaction:
      case Command::ByInvoice:
        ChooseInvoiceKindIn(w, entries.invoiceKind);
        w.ED_CO_NAME->setText(entries.invoiceNumber);
        w.Ed_Old->setText(entries.oldInvoiceNumber);
        return Click(command == Command::ByTransaction ? w.SpeedButton6 : w.SpeedButton7);
    }
  }

  // The button a command leaves disabled whatever the outcome.
  QAbstractButton* DisabledAfter(Command command) {
    return command == Command::MemberSave ? Window().SpeedButton2 : Window().SpeedButton4;
  }

  // The written columns of sale 00002: "header CST_NO|IC_CARD|CO_NO|INV3_SW|TRN_CODE", one
  // "line CO_NAME|TRN_CODE" a line, and every history row with its table.
  Texts Written() {
    Texts written{"header " + Header("COALESCE(CST_NO, '') || '|' || COALESCE(IC_CARD, '')"
                                     " || '|' || COALESCE(CO_NO, '') || '|' || INV3_SW"
                                     " || '|' || TRN_CODE",
                                     "000100002")};
    for (const std::string& line : Lines("000100002")) written.push_back("line " + line);
    for (const char* table : {"POINT_PACK_HIST", "BUSNUM_PACK_HIST"})
      for (const std::string& row : History(table))
        written.push_back(std::string(table) + " " + row);
    return written;
  }

  // Every row and column of the tables the corrections write, on both databases.
  Texts Everything() {
    Texts rows;
    // clang-format off
    const std::pair<SampleDb, const char*> tables[] = {
        {SampleDb::Terminal, "LOC_MAIN ORDER BY SAL_DATE, SAL_NO"},
        {SampleDb::Terminal, "LOC_MAST ORDER BY SAL_DATE, SAL_NO, SAL_SEQ"},
        {SampleDb::Central, "POINT_PACK_HIST"},
        {SampleDb::Central, "BUSNUM_PACK_HIST"}};
    // clang-format on
    for (const auto& [which, table] : tables)
      for (const auto& row : databases.Query(which, std::string("SELECT * FROM ") + table).Rows) {
        std::string line = table;
        for (const db::Cell& cell : row) line += "|" + (cell.IsNull ? "<null>" : cell.Text);
        rows.push_back(line);
      }
    return rows;
  }

  // The one dialog shown, which must be the default error box; its text.
  std::string ShownError() {
    const Texts shown = dialogs->Take();
    if (shown.size() != 1 || shown[0].rfind("error: ", 0) != 0) {
      ADD_FAILURE() << "expected one error box, got " << testing::PrintToString(shown);
      return {};
    }
    return shown[0];
  }
};

class CorrectionCommandTest : public AllOrNothingTest,
                              public ::testing::WithParamInterface<Command> {};

TEST_P(CorrectionCommandTest, WritesEveryColumnOnceAndReportsDone) {
  Create();
  ASSERT_EQ(Written(), kUnchanged);
  QueryCorrectedSale();
  Run(GetParam());
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_FALSE(DisabledAfter(GetParam())->isEnabled());
  EXPECT_EQ(Written(), WrittenBy(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CorrectionCommandTest,
                         ::testing::Values(Command::MemberSave, Command::BusinessNumber,
                                           Command::ByTransaction, Command::ByInvoice),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// A fault made real before the command, and its removal.
struct Fault {
  const char* name;
  std::function<void(testing_support::FirebirdFixture&)> make;
  std::function<void(testing_support::FirebirdFixture&)> remove;
  const char* error;  // part of the text shown, or empty when the server's words may vary
};

const char* const kRefusedLines = "line update refused by test trigger";

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

void RefuseLineUpdates(testing_support::FirebirdFixture& databases) {
  databases.Execute(SampleDb::Terminal,
                    std::string("CREATE EXCEPTION E_LINES_REFUSED '") + kRefusedLines + "'");
  databases.Execute(SampleDb::Terminal,
                    "CREATE TRIGGER LOC_MAST_REFUSE FOR LOC_MAST BEFORE UPDATE AS"
                    " BEGIN EXCEPTION E_LINES_REFUSED; END");
}

const Fault kHistoryRefused{
    "HistoryRefused", [](auto& databases) { databases.FailHistoryInserts(); },
    [](auto& databases) {
      for (const char* trigger : {"POINT_PACK_HIST_REFUSE", "BUSNUM_PACK_HIST_REFUSE"})
        databases.Execute(SampleDb::Central, std::string("DROP TRIGGER ") + trigger);
    },
    testing_support::FirebirdFixture::kHistoryRefused};
const Fault kCentralShutDown{"CentralShutDown",
                             [](auto& databases) { databases.ShutDown(SampleDb::Central); },
                             [](auto& databases) { databases.BringOnline(SampleDb::Central); }, ""};
const Fault kTerminalShutDown{
    "TerminalShutDown", [](auto& databases) { databases.ShutDown(SampleDb::Terminal); },
    [](auto& databases) { databases.BringOnline(SampleDb::Terminal); }, ""};
const Fault kLinesRefused{
    "LinesRefused", RefuseLineUpdates,
    [](auto& databases) { databases.Execute(SampleDb::Terminal, "DROP TRIGGER LOC_MAST_REFUSE"); },
    kRefusedLines};

class CorrectionFaultTest : public AllOrNothingTest,
                            public ::testing::WithParamInterface<std::tuple<Command, Fault>> {};

TEST_P(CorrectionFaultTest, LeavesBothDatabasesAsTheyWereAndWorksOnceTheFaultIsGone) {
  const auto& [command, fault] = GetParam();
  Create();
  QueryCorrectedSale();
  const Texts before = Everything();
  fault.make(databases);
  Run(command);
  const std::string error = ShownError();
  EXPECT_NE(error.find(fault.error), std::string::npos) << error;
  EXPECT_FALSE(DisabledAfter(command)->isEnabled());
  fault.remove(databases);
  EXPECT_EQ(Everything(), before);

  // The window goes on working: the same command, once more from the query, writes one set.
  QueryCorrectedSale();
  Run(command);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Written(), WrittenBy(command));
}

std::string FaultCaseName(const ::testing::TestParamInfo<std::tuple<Command, Fault>>& info) {
  return std::string(NameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CorrectionFaultTest,
    ::testing::Combine(::testing::Values(Command::MemberSave, Command::BusinessNumber,
                                         Command::ByTransaction, Command::ByInvoice),
                       ::testing::Values(kHistoryRefused, kCentralShutDown, kTerminalShutDown)),
    FaultCaseName);
// The second terminal statement of the invoice commands: the line update after the header's.
INSTANTIATE_TEST_SUITE_P(InvoiceCommands, CorrectionFaultTest,
                         ::testing::Combine(::testing::Values(Command::ByTransaction,
                                                              Command::ByInvoice),
                                            ::testing::Values(kLinesRefused)),
                         FaultCaseName);

// Another program prepared a two-phase transaction on the sale's rows (a member and a new
// invoice number on every line) and still holds it, about to commit.
class LimboTest : public AllOrNothingTest {
 protected:
  ~LimboTest() override { EndHolder(); }

  // Forks the holder and waits until its transaction is prepared.
  void StartHolder() {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    holder_ = ::fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      ::alarm(60);  // never outlives a test that went wrong
      ::close(ready[0]);
      ::close(release[1]);
      char done = 0;
      try {
        db::FirebirdDriver driver;
        auto terminal = driver.Connect(databases.Params(SampleDb::Terminal));
        auto central = driver.Connect(databases.Params(SampleDb::Central));
        db::TwoPhaseTransaction transaction(
            {terminal.get(), central.get()},
            {databases.Params(SampleDb::Terminal).Value("Database"),
             databases.Params(SampleDb::Central).Value("Database")});
        const db::catalogue::SaleKey key{"114/03/15", "000100002"};
        transaction.Execute(*terminal, db::catalogue::SetSaleMember(key, "LIMBO", "LIMBO"));
        transaction.Execute(*terminal, db::catalogue::SetItemsInvoiceNumber(key, "LB00000000"));
        transaction.Execute(*central,
                            db::catalogue::InsertBusNumHistory(key, "00000000", "2026/12/15"));
        transaction.Prepare();
        done = 1;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &done, 1);
        [[maybe_unused]] ssize_t got = ::read(release[0], &done, 1);
        ::_exit(0);  // here: the prepared parts stay in limbo
      } catch (...) {
      }
      ::_exit(1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1) << "the holder could not prepare its transaction";
    ::close(ready[0]);
  }

  bool HolderRunning() { return holder_ > 0 && ::waitpid(holder_, nullptr, WNOHANG) == 0; }

  // Ends the holder without a commit (its transaction stays in limbo), and waits until the
  // server let go of its attachments.
  void EndHolder() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (holder_ > 0) {
      ::waitpid(holder_, nullptr, 0);
      databases.WaitUntilDetached(holder_);
    }
    holder_ = -1;
  }

 private:
  pid_t holder_ = -1;
  int release_ = -1;
};

TEST_F(LimboTest, ARunningHolderIsLeftAloneAndTheCorrectionFailsAtOnceWithAClearMessage) {
  Create();
  const Texts before = Everything();
  QueryCorrectedSale();
  StartHolder();

  testing_support::WindowControls& w = Window();
  EnterCard("12345");
  Click(w.SpeedButton2);
  ChooseInvoiceKind(3);
  w.ED_CO_NAME->setText("CD11111111");
  Click(w.SpeedButton7);
  const Texts shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 2u) << testing::PrintToString(shown);
  for (const std::string& text : shown) {
    EXPECT_EQ(text.rfind("error: " + platform::big5::ToUtf8(app::Texts().RowsLocked), 0), 0u)
        << text;
    EXPECT_EQ(text.find(platform::big5::ToUtf8(app::Texts().LimboNeedsAdministrator)),
              std::string::npos);
  }
  // Neither command waited for the holder to end, nor touched its transaction.
  EXPECT_TRUE(HolderRunning());
  EXPECT_EQ(databases.LimboCount(SampleDb::Terminal), 1);
  EXPECT_EQ(databases.LimboCount(SampleDb::Central), 1);

  // Once it stopped for good, the next correction meets its rows, settles it (nothing of it
  // committed: rolled back) and goes on.
  EndHolder();
  Run(Command::ByInvoice);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(databases.LimboCount(SampleDb::Terminal) + databases.LimboCount(SampleDb::Central), 0);
  EXPECT_EQ(Written(), WrittenBy(Command::ByInvoice));
}

// ---- Recovery --------------------------------------------------------------------------------

// A business number correction of sale 00002 whose program died (SIGKILL) at a step, and what
// recovery then decides.
struct Stop {
  const char* name;
  testing_support::KillPoint at;
  bool committed;
};

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

using Step = db::TwoPhaseTransaction::Step;
const Stop kStops[] = {{"TerminalPrepared", {Step::Prepared, 1}, false},
                       {"BothPrepared", {Step::Prepared, 2}, false},
                       {"TerminalCommitted", {Step::Committed, 1}, true}};

class RecoveryTest : public AllOrNothingTest, public ::testing::WithParamInterface<Stop> {
 protected:
  void Die(const testing_support::KillPoint& at) {
    const db::catalogue::SaleKey key{"114/03/15", "000100002"};
    ASSERT_EQ(testing_support::RunDyingCorrection(
                  databases,
                  {{SampleDb::Terminal, db::catalogue::SetSaleBusinessNumber(key, "10000004")},
                   {SampleDb::Central,
                    db::catalogue::InsertBusNumHistory(key, "10000004", "2026/12/15")}},
                  at),
              testing_support::ChildEnd::Killed);
    ASSERT_GT(Limbo(), 0);
  }

  int Limbo() {
    return databases.LimboCount(SampleDb::Terminal) + databases.LimboCount(SampleDb::Central);
  }

  // The Memo1 lines that tell of a settled transaction.
  Texts Settled() {
    Texts settled;
    for (const std::string& line : SaleWindowFixture::Lines(Window().Memo1))
      if (line.find(" 交易 ") != std::string::npos) settled.push_back(line);
    return settled;
  }

  // "127.0.0.1 未完成的異動已自動完成 交易 <n>, <m>" and the sale when it is known.
  void ExpectSettledLine(bool committed, const char* sale) {
    const Texts settled = Settled();
    ASSERT_EQ(settled.size(), 1u) << testing::PrintToString(
        SaleWindowFixture::Lines(Window().Memo1));
    const std::string start = std::string("127.0.0.1 ") +
                              (committed ? "未完成的異動已自動完成" : "未完成的異動已自動取消") +
                              " 交易 ";
    EXPECT_EQ(settled[0].rfind(start, 0), 0u) << settled[0];
    EXPECT_EQ(settled[0].find(", ") != std::string::npos, true) << settled[0];
    const std::string tail = sale ? std::string(" 銷售單 ") + sale : "";
    EXPECT_EQ(settled[0].substr(settled[0].size() - tail.size()), tail) << settled[0];
  }
};

// The program that ran the correction is gone; the window starts and queries the sale.
TEST_P(RecoveryTest, TheNextProgramSettlesItWhenItAttachesAndLoadsTheSale) {
  const Stop& stop = GetParam();
  Create();
  const Texts before = Written();
  Die(stop.at);
  QueryCorrectedSale();
  ExpectSettledLine(stop.committed, nullptr);
  EXPECT_EQ(Limbo(), 0);
  EXPECT_EQ(Written(), stop.committed ? WrittenBy(Command::BusinessNumber) : before);
  EXPECT_EQ(Column(Window().Desk().CDS_Main, "CO_NO"),
            Texts{stop.committed ? "10000004" : "12345675"});
}

// The window keeps its attachments between commands: a command that meets the rows a correction
// of another program left prepared settles them and goes on. (A part committed on the terminal
// holds only the central history row; the next start settles it, as above.)
class HeldRowsTest : public RecoveryTest {};

TEST_P(HeldRowsTest, TheQueryThatMeetsThemSettlesThemAndLoadsTheSale) {
  Create();
  const Texts before = Written();
  QueryCorrectedSale();
  Die(GetParam().at);
  QueryCorrectedSale();
  ExpectSettledLine(false, "114/03/15 000100002");
  EXPECT_EQ(Column(Window().Desk().CDS_Main, "CO_NO"), Texts{"12345675"});
  EXPECT_EQ(Limbo(), 0);
  EXPECT_EQ(Written(), before);
}

TEST_P(HeldRowsTest, TheCorrectionThatMeetsThemSettlesThemAndIsDone) {
  Create();
  QueryCorrectedSale();
  Die(GetParam().at);
  Run(Command::BusinessNumber);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  ExpectSettledLine(false, "114/03/15 000100002");
  EXPECT_EQ(Limbo(), 0);
  EXPECT_EQ(Written(), WrittenBy(Command::BusinessNumber));
}

INSTANTIATE_TEST_SUITE_P(Stops, HeldRowsTest, ::testing::Values(kStops[0], kStops[1]),
                         [](const auto& info) { return std::string(info.param.name); });

// The program logs in as a user who sees only its own attachments in MON$: it cannot tell that
// the owner of a transaction in limbo is gone, so it settles nothing and says what is needed.
class ClerkLoginTest : public RecoveryTest {
 protected:
  ClerkLoginTest() {
    databases.Execute(SampleDb::Central,
                      "CREATE OR ALTER USER VARNEL_LIMBO_CLERK PASSWORD 'clerk19'");
    for (const char* table : {"MCH_ITEM", "MEMBER", "POINT_PACK_HIST", "BUSNUM_PACK_HIST"})
      databases.Execute(SampleDb::Central,
                        std::string("GRANT ALL ON ") + table + " TO USER VARNEL_LIMBO_CLERK");
    for (const char* table : {"LOC_MAIN", "LOC_MAST", "LOC_PDC", "PROD_SALE"})
      databases.Execute(SampleDb::Terminal,
                        std::string("GRANT ALL ON ") + table + " TO USER VARNEL_LIMBO_CLERK");
    services.Desk.LoadProfile = [load = services.Desk.LoadProfile](const std::string& name) {
      db::ParamList params = load(name);
      params.SetValue("User_Name", "VARNEL_LIMBO_CLERK");
      params.SetValue("Password", "clerk19");
      return params;
    };
  }
};

TEST_F(ClerkLoginTest, NothingIsSettledAndAnAdministratorsLoginIsSaidToBeNeeded) {
  Create();
  QueryCorrectedSale();
  Die(kStops[1].at);  // both parts prepared

  // The correction of the sale on screen meets the rows: the held-row message, and the line.
  Run(Command::BusinessNumber);
  const std::string error = ShownError();
  EXPECT_EQ(error.rfind("error: " + platform::big5::ToUtf8(app::Texts().RowsLocked) + "\n" +
                            platform::big5::ToUtf8(app::Texts().LimboNeedsAdministrator) + "\n",
                        0),
            0u)
      << error;
  // The query meets them too: its failure, and the line, in the log.
  QueryCorrectedSale();
  const Texts log = SaleWindowFixture::Lines(Window().Memo1);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "127.0.0.1 查詢失敗...!");
  EXPECT_EQ(log.back(), platform::big5::ToUtf8(app::Texts().LimboNeedsAdministrator));
  EXPECT_TRUE(Settled().empty());
  EXPECT_EQ(Limbo(), 2);
}

// The central server's line drops at each message of a business number correction in turn: a
// cut before the commits fails the correction and writes nothing; a cut in the commit phase is
// reported as in doubt, never as done nor as nothing written, and the next query settles it.
class CentralLineTest : public RecoveryTest {
 protected:
  CentralLineTest() {
    const std::string location =
        "127.0.0.1/" + std::to_string(relay.Port()) + ":" + databases.CentralPath();
    services.Desk.LoadProfile = [load = services.Desk.LoadProfile,
                                 location](const std::string& name) {
      db::ParamList params = load(name);
      params.SetValue("Database", location);
      return params;
    };
  }

  void Undo() {
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAIN SET CO_NO = '12345675', TRN_CODE = '1'"
                      " WHERE SAL_NO = '000100002'");
    databases.Execute(SampleDb::Central, "DELETE FROM BUSNUM_PACK_HIST");
  }

  testing_support::CuttingRelay relay;
};

TEST_F(CentralLineTest, ACutBeforeTheCommitsFailsAndOneInThemIsInDoubtUntilTheNextQuery) {
  Create();
  const Texts before = Written();
  QueryCorrectedSale();
  const long start = relay.Messages();
  Run(Command::BusinessNumber);
  const long messages = relay.Messages() - start;
  ASSERT_EQ(dialogs->Take(), Texts{kDone});
  Undo();

  const std::string inDoubtText = "warning: " + platform::big5::ToUtf8(app::Texts().CommitInDoubt);
  int inDoubt = 0, failed = 0;
  // A message is what the relay reads at once; the client sends some calls along with the next,
  // so the count may vary by a few from one run to the next.
  for (long k = 1; k <= messages + 3; ++k) {
    SCOPED_TRACE("cut at message " + std::to_string(k) + " of " + std::to_string(messages));
    QueryCorrectedSale();
    const std::size_t settledBefore = Settled().size();
    relay.CutAtMessage(k);
    Run(Command::BusinessNumber);
    relay.CutAtMessage(0);
    const Texts shown = dialogs->Take();
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    QueryCorrectedSale();
    EXPECT_EQ(Limbo(), 0);
    if (shown[0] == kDone) {  // past the correction's last message
      EXPECT_EQ(Written(), WrittenBy(Command::BusinessNumber));
    } else if (shown[0].rfind(inDoubtText, 0) == 0) {
      ++inDoubt;
      // The terminal's part committed first; recovery commits the central one.
      EXPECT_EQ(Written(), WrittenBy(Command::BusinessNumber));
      EXPECT_EQ(Settled().size(), settledBefore + 1);
      EXPECT_EQ(Column(Window().Desk().CDS_Main, "CO_NO"), Texts{"10000004"});
    } else {
      ++failed;
      EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
      EXPECT_EQ(Written(), before);
    }
    Undo();
  }
  EXPECT_GE(inDoubt, 1);
  EXPECT_GE(failed, 1);
}

// The terminal's line drops at each message of each correction in turn. What the window says is
// what both databases hold once the next query settled what the cut left: "done" when the
// correction was committed (a reload that failed after it told apart, the sale closed), an error
// box when nothing was written, "in doubt" when the commit phase was cut off, and every failure
// logged with its step and the terminal's database. Running the command again after each of them
// never writes the correction twice.
class TerminalLineTest : public RecoveryTest {
 protected:
  TerminalLineTest() {
    databases.Execute(SampleDb::Central, "UPDATE MCH_ITEM SET MCH_IP = :IP WHERE MCH_NO = '0001'",
                      {{"IP", Address()}});
  }

  std::string Address() const { return "127.0.0.1/" + std::to_string(relay.Port()); }

  // Sale 00002 as the fixture holds it, and no history.
  void Restore() {
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAIN SET CST_NO = '', IC_CARD = '', CO_NO = '12345675',"
                      " INV3_SW = '3', TRN_CODE = '1' WHERE SAL_NO = '000100002'");
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAST SET TRN_CODE = '1', CO_NAME = CASE SAL_SEQ WHEN 3 THEN"
                      " 'AB12345680' ELSE 'AB12345679' END WHERE SAL_NO = '000100002'");
    for (const char* table : {"POINT_PACK_HIST", "BUSNUM_PACK_HIST"})
      databases.Execute(SampleDb::Central, std::string("DELETE FROM ") + table);
  }

  // The messages a command sends to the terminal without a fault.
  long MessagesOf(Command command) {
    QueryCorrectedSale();
    const long start = relay.Messages();
    Run(command);
    const long messages = relay.Messages() - start;
    EXPECT_EQ(dialogs->Take(), Texts{kDone});
    Restore();
    return messages;
  }

  enum class Told { Done, DoneReloadFailed, Failed, InDoubt, Other };

  // Runs the command; what the one or two dialogs it showed say.
  Told RunAndTell(Command command) {
    Run(command);
    shown_ = dialogs->Take();
    const std::string inDoubt = "warning: " + platform::big5::ToUtf8(app::Texts().CommitInDoubt);
    if (shown_.size() == 1 && shown_[0] == kDone) return Told::Done;
    if (shown_.size() == 2 && shown_[0] == kDone) return Told::DoneReloadFailed;
    if (shown_.size() == 1 && shown_[0].rfind(inDoubt, 0) == 0) return Told::InDoubt;
    if (shown_.size() == 1 && shown_[0].rfind("error: ", 0) == 0) return Told::Failed;
    return Told::Other;
  }

  // Queries the sale, then runs the command with the line cut at its k-th message, and down
  // until the command ended.
  Told RunCut(Command command, long k) {
    QueryCorrectedSale();
    relay.CutAtMessage(k, true);
    const Told told = RunAndTell(command);
    relay.CutAtMessage(0);
    return told;
  }

  testing_support::CuttingRelay relay;
  testing_support::FailureLogCapture log;
  Texts shown_;
};

TEST_F(TerminalLineTest, WhatTheWindowSaysIsWhatBothDatabasesHoldAtEveryCut) {
  Create();
  const Texts before = Everything();
  const std::string terminal = Address() + ":" + databases.TerminalPath();
  std::map<Told, int> everySeen;
  const std::string reloadFailed =
      "warning: " + platform::big5::ToUtf8(app::big5::Arg(app::Texts().ReloadFailed, {terminal}));
  for (const Command command :
       {Command::MemberSave, Command::BusinessNumber, Command::ByTransaction, Command::ByInvoice}) {
    const long messages = MessagesOf(command);
    std::map<Told, int> seen;
    std::string byCut;  // the outcome at each cut point, for the record
    for (long k = 1; k <= messages + 2; ++k) {
      SCOPED_TRACE(std::string(NameOf(command)) + ": cut at message " + std::to_string(k) + " of " +
                   std::to_string(messages));
      const std::size_t logged = log.Messages().size();
      const Told told = RunCut(command, k);
      ASSERT_NE(told, Told::Other) << testing::PrintToString(shown_);
      ++seen[told];
      byCut += "DRF?"[static_cast<int>(told)];
      if (told == Told::DoneReloadFailed) {
        EXPECT_EQ(shown_[1].rfind(reloadFailed, 0), 0u) << shown_[1];
        EXPECT_FALSE(Window().Desk().HasLoadedSale()) << "no stale sale stays on screen";
      }
      const std::vector<std::string> lines = log.Messages();
      if (told == Told::Failed || told == Told::InDoubt || told == Told::DoneReloadFailed) {
        ASSERT_EQ(lines.size(), logged + 1) << testing::PrintToString(lines);
        const std::string start = told == Told::DoneReloadFailed
                                      ? "reload after a correction failed at reading"
                                  : told == Told::InDoubt ? "correction failed at committing"
                                                          : "correction failed at ";
        EXPECT_EQ(lines.back().rfind(start, 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(" (" + terminal + "): "), std::string::npos) << lines.back();
      } else {
        EXPECT_EQ(lines.size(), logged) << testing::PrintToString(lines);
      }
      QueryCorrectedSale();
      EXPECT_EQ(Limbo(), 0);
      if (told == Told::Failed) {
        EXPECT_EQ(Everything(), before);
      } else if (told != Told::InDoubt) {
        EXPECT_EQ(Written(), WrittenBy(command));
      } else if (Written() != WrittenBy(command)) {
        EXPECT_EQ(Everything(), before) << "in doubt: written whole or not at all";
      }
      Restore();

      // The same cut, then the same command again in the window as that outcome left it (its
      // button enabled, as a new card's Enter or the next query does). Once told "done", the
      // operator may repeat a correction on purpose: that is not a rerun.
      const Told first = RunCut(command, k);
      if (first == Told::Done) {
        Restore();
        continue;
      }
      DisabledAfter(command)->setEnabled(true);
      const Told again = RunAndTell(command);
      if (first == Told::DoneReloadFailed) {
        // The closed sale takes no correction, as after the cancel command.
        EXPECT_EQ(again, Told::Failed);
        EXPECT_EQ(shown_.at(0).rfind("error: CDS_Main", 0), 0u) << shown_.at(0);
      } else if (first == Told::Failed) {
        EXPECT_EQ(again, Told::Done);
      } else if (first == Told::InDoubt && shown_ != Texts{kRefused}) {
        EXPECT_EQ(again, Told::Done) << "in doubt, then rolled back: written now";
      }
      QueryCorrectedSale();
      EXPECT_EQ(Limbo(), 0);
      EXPECT_EQ(Written(), WrittenBy(command)) << "written once";
      Restore();
    }
    // D done, R done and the reload failed, F failed, ? in doubt; one letter a cut point.
    RecordProperty(NameOf(command), byCut);
    EXPECT_GE(seen[Told::Failed], 1) << NameOf(command);
    for (const auto& [told, times] : seen) everySeen[told] += times;
  }
  // The client sends some calls along with the next, so a cut point of one run may fall
  // elsewhere in the next: each outcome is asked of the four commands together. (The member save
  // does not read the sale again; the others do.)
  EXPECT_GE(everySeen[Told::InDoubt], 1);
  EXPECT_GE(everySeen[Told::DoneReloadFailed], 1);
}

INSTANTIATE_TEST_SUITE_P(Stops, RecoveryTest, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Corrections onto the sale as it was loaded --------------------------------------------

// Two workstations on one sale: this window (A) and another one (B), each with dialogs and
// echoes of its own.
class StaleWindowTest : public AllOrNothingTest, public ::testing::WithParamInterface<Command> {
 protected:
  testing_support::WindowControls& CreateOther() {
    app::FormServices others = services;
    others.Dialogs = otherDialogs;
    others.Desk.Echo = std::make_shared<testing_support::ScriptedEchoClient>();
    otherControls_.reset();
    other_ = app::SaleWindow(others);
    return otherControls_.emplace(*other_);
  }

  // B queries sale 00002 and runs the command with its operator's values.
  void OtherCorrects(Command command) {
    testing_support::WindowControls& b = *otherControls_;
    b.MaskEdit1->setText("1140315");
    b.Ed_Mchno->setText("0001");
    b.Ed_Salno->setText("00002");
    Click(b.SpeedButton1);
    RunIn(b, command, kOtherOperator);
    EXPECT_EQ(otherDialogs->Take(), Texts{kDone});
  }

  // What the item and header grids show.
  Texts Grids() {
    Texts rows = ModelRows(*Window().DBGrid1->model());
    for (const std::string& row : ModelRows(*Window().DBGrid2->model())) rows.push_back(row);
    return rows;
  }

  size_t HistoryRows() {
    return History("POINT_PACK_HIST").size() + History("BUSNUM_PACK_HIST").size();
  }

  std::shared_ptr<testing_support::ScriptedDialogs> otherDialogs =
      std::make_shared<testing_support::ScriptedDialogs>();

 private:
  app::SaleWindow other_;
  std::optional<testing_support::WindowControls> otherControls_;
};

TEST_P(StaleWindowTest, AStaleWindowIsRefusedShownTheSaleAnewAndThenCorrects) {
  const Command command = GetParam();
  Create();
  QueryCorrectedSale();
  CreateOther();
  OtherCorrects(command);
  const Texts byOther = Everything();
  ASSERT_NE(byOther, Texts{});
  ASSERT_EQ(HistoryRows(), 1u);

  Run(command);
  EXPECT_EQ(dialogs->Take(), Texts{kRefused});
  EXPECT_FALSE(DisabledAfter(command)->isEnabled());
  EXPECT_EQ(Everything(), byOther);
  EXPECT_EQ(HistoryRows(), 1u);
  // The window was loaded again: it shows what a new query of the sale shows.
  const Texts shown = Grids();
  QueryCorrectedSale();
  EXPECT_EQ(Grids(), shown);

  // Now A sees B's correction and may write over it (the member save asks first, the invoice
  // is named by the number B gave it).
  dialogs->confirmAnswers = {true};
  Entries again = kThisOperator;
  again.oldInvoiceNumber = kOtherOperator.invoiceNumber;
  RunIn(Window(), command, again);
  const Texts answered = dialogs->Take();
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered.back(), kDone);
  const Texts expected = WrittenBy(command);
  const Texts written = Written();
  EXPECT_EQ(Texts(written.begin(), written.begin() + 4),
            Texts(expected.begin(), expected.begin() + 4));
  EXPECT_EQ(HistoryRows(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, StaleWindowTest,
                         ::testing::Values(Command::MemberSave, Command::BusinessNumber,
                                           Command::ByTransaction, Command::ByInvoice),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(CorrectionCommandTest, SucceedsWhenTheTerminalSetTheTransferCodeSinceLoading) {
  Create();
  QueryCorrectedSale();
  databases.Execute(SampleDb::Terminal, "UPDATE LOC_MAIN SET TRN_CODE = '2'");
  databases.Execute(SampleDb::Terminal, "UPDATE LOC_MAST SET TRN_CODE = '2'");
  Run(GetParam());
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  Texts expected = WrittenBy(GetParam());
  for (std::string& row : expected)  // the rows the command did not write keep the new code
    if (row.back() == '1') row.back() = '2';
  EXPECT_EQ(Written(), expected);
}

TEST_F(AllOrNothingTest, TwoMemberSavesInOneWindowBothSucceed) {
  Create();
  QueryCorrectedSale();
  testing_support::WindowControls& w = Window();
  for (const char* card : {"12345", "8800000002"}) {
    EnterCard(card);
    Click(w.SpeedButton2);
    EXPECT_EQ(dialogs->Take(), Texts{kDone}) << card;
  }
  EXPECT_EQ(Header("CST_NO || '|' || IC_CARD", "000100002"), "8800000002|8800000002");
  EXPECT_EQ(History("POINT_PACK_HIST"), (Texts{"114/03/15|000100002|12345|499|2026/12/15|",
                                               "114/03/15|000100002|8800000002|499|2026/12/15|"}));
}

// A null is compared as null: it matches only a null, never the empty text.
TEST_F(AllOrNothingTest, AMemberLoadedAsNullComparesAsNull) {
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = NULL, IC_CARD = NULL WHERE SAL_NO = '000100002'");
  Create();
  QueryCorrectedSale();
  ASSERT_TRUE(Window().Desk().CDS_Main.FieldByName("CST_NO").IsNull());
  Run(Command::MemberSave);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Header("CST_NO || '|' || IC_CARD", "000100002"), "12345|12345");

  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = NULL, IC_CARD = NULL WHERE SAL_NO = '000100002'");
  QueryCorrectedSale();
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = '' WHERE SAL_NO = '000100002'");
  Run(Command::MemberSave);
  EXPECT_EQ(dialogs->Take(), Texts{kRefused});
  EXPECT_EQ(Header("COALESCE(CST_NO, '<null>') || '|' || COALESCE(IC_CARD, '<null>')", "000100002"),
            "|<null>");
  EXPECT_EQ(History("POINT_PACK_HIST").size(), 1u);
}

// By transaction every line is compared with the number it was loaded with, also a null one.
TEST_F(AllOrNothingTest, ALineLoadedAsNullComparesAsNull) {
  databases.Execute(
      SampleDb::Terminal,
      "UPDATE LOC_MAST SET CO_NAME = NULL WHERE SAL_NO = '000100002' AND SAL_SEQ = 2");
  Create();
  QueryCorrectedSale();
  Run(Command::ByTransaction);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(Written(), WrittenBy(Command::ByTransaction));
}

}  // namespace
