// The corrections of a loaded sale as the operator makes them in the window, on real sample
// databases: member card, business number and invoice kind and number, what the window asks and
// tells, and what the terminal and the central database then hold. How the desk writes them (all
// or nothing, rows in limbo, cut lines, stale sales) is tested on the desk itself.
#include <QDate>

#include <map>
#include <optional>

#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "platform/Big5.h"
#include "tests/support/CorrectedSale.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/FailureLogCapture.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::Command;
using testing_support::Entries;
using testing_support::kOtherOperator;
using testing_support::kThisOperator;
using testing_support::kUnchanged;
using testing_support::SaleWindowFixture;
using testing_support::SampleDb;
using testing_support::Texts;
using testing_support::WrittenBy;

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

  // Ends every other attachment to the database, as a server going down does for the window.
  void DropWindowConnections(SampleDb which) {
    databases.Execute(which,
                      "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                      " AND MON$SYSTEM_FLAG = 0");
  }

  testing_support::SaleRows rows{databases};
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
  EXPECT_EQ(rows.Header("CST_NO || '|' || IC_CARD || '|' || TRN_CODE", "000100001"),
            "12345|12345|");
  EXPECT_EQ(rows.Header("CST_NO || '|' || TRN_CODE", "000100002"), "|1");
  EXPECT_EQ(rows.History("POINT_PACK_HIST"), Texts{"114/03/15|000100001|12345|315|2026/12/15|"});
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
  // The loaded header is not read again.
  EXPECT_EQ(platform::big5::ToUtf8(w.Desk().CDS_Main.FieldByName("CST_NO").AsString()), "");
}

TEST_F(CorrectionsTest, PointsThatAreNotANumberAreSavedAsZero) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  EnterCard("12345");
  w.Ed_IPOINT->setText("12a");
  Click(w.SpeedButton2);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(rows.History("POINT_PACK_HIST"), Texts{"114/03/15|000100001|12345|0|2026/12/15|"});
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
  EXPECT_EQ(rows.History("POINT_PACK_HIST"),
            Texts{"114/03/16|000100001|8800000002|45|2026/12/15|"});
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
  EXPECT_EQ(rows.Header("CST_NO", "000100001"), "");
  EXPECT_EQ(rows.Header("CST_NO", "000100003"), "12345");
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
  EXPECT_EQ(rows.History("POINT_PACK_HIST"), Texts{});
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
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
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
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
  EXPECT_EQ(rows.Header("CO_NO", "000100001"), "<null>");
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
}

TEST_F(CorrectionsTest, AValidBusinessNumberIsWrittenAndTheHeaderReloaded) {
  testing_support::WindowControls& w = CreateWithSale("00001");
  w.MaskEdit1->setText("1140316");
  w.Ed_BusNum->setText("10000004");
  Click(w.SpeedButton4);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(rows.Header("CO_NO || '|' || TRN_CODE", "000100001"), "10000004|");
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{"114/03/15|000100001|10000004|2026/12/15|"});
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
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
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
  EXPECT_EQ(rows.Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "ZX'--9|"}));
  EXPECT_EQ(rows.Header("INV3_SW || '|' || TRN_CODE || '|' || CO_NO", "000100002"), "7||12345675");
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{"114/03/15|000100002|87654321|2026/12/15|"});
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
  EXPECT_EQ(rows.Lines("000100002"), (Texts{"CD11111111|", "CD11111111|", "CD11111111|"}));
  EXPECT_EQ(rows.Lines("000100001"), (Texts{"AB12345678|1", "AB12345678|1", "AB12345678|1"}));
  EXPECT_EQ(rows.Header("INV3_SW || '|' || TRN_CODE", "000100002"), "3|");
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{"114/03/15|000100002|12345675|2026/12/15|"});
}

TEST_F(CorrectionsTest, AnInvoiceNumberThatMatchesNoLineStillWritesTheKindAndTheHistory) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  w.ED_CO_NAME->setText("CD11111111");
  for (const char* old : {"AB1234567", "ab12345679", "' OR ''='"}) {
    w.Ed_Old->SetText(old);
    Click(w.SpeedButton7);
    EXPECT_EQ(dialogs->Take(), Texts{kDone}) << old;
  }
  EXPECT_EQ(rows.Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "AB12345680|1"}));
  EXPECT_EQ(rows.Header("TRN_CODE", "000100002"), "");
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST").size(), 3u);
}

TEST_F(CorrectionsTest, NoInvoiceEmptiesTheNumberWhichMayBeTypedAgain) {
  testing_support::WindowControls& w = CreateWithSale("00002");
  ChooseInvoiceKind(1);  // 2,手開二聯
  EXPECT_EQ(w.ED_CO_NAME->text(), "AB12345679");
  ChooseInvoiceKind(0);  // 0,不開
  EXPECT_EQ(w.ED_CO_NAME->text(), "");
  Click(w.SpeedButton6);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(rows.Lines("000100002"), (Texts{"|", "|", "|"}));
  EXPECT_EQ(rows.Header("INV3_SW", "000100002"), "0");

  Type(w.ED_CO_NAME, "EF22222222");
  Click(w.SpeedButton6);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(rows.Lines("000100002"), (Texts{"EF22222222|", "EF22222222|", "EF22222222|"}));
  EXPECT_EQ(rows.Header("INV3_SW", "000100002"), "0");

  w.Combo_Inv->setCurrentIndex(-1);
  Click(w.SpeedButton6);
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_EQ(rows.Header("'[' || INV3_SW || ']'", "000100002"), "[ ]");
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
  EXPECT_EQ(rows.Header("CST_NO || '|' || TRN_CODE", "000100002"), "|1");

  w.Ed_BusNum->setText("00000005");
  Click(w.SpeedButton4);
  EXPECT_TRUE(shownError());
  EXPECT_FALSE(w.SpeedButton4->isEnabled());
  EXPECT_EQ(rows.Header("CO_NO || '|' || TRN_CODE", "000100002"), "12345675|1");

  w.ED_CO_NAME->setText("CD11111111");
  Click(w.SpeedButton6);
  EXPECT_TRUE(shownError());
  EXPECT_EQ(rows.Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "AB12345680|1"}));
  EXPECT_EQ(rows.Header("INV3_SW || '|' || TRN_CODE", "000100002"), "3|1");
  // Without the reload the grid still shows what was loaded.
  EXPECT_EQ(Column(w.Desk().CDS_Mast, "CO_NAME")[0], "AB12345679");
  EXPECT_EQ(rows.History("POINT_PACK_HIST"), Texts{});
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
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
  EXPECT_EQ(rows.Header("INV3_SW || '|' || TRN_CODE", "000100002"), "3|1");
  EXPECT_EQ(rows.Lines("000100002"), (Texts{"AB12345679|1", "AB12345679|1", "AB12345680|1"}));
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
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
  EXPECT_EQ(rows.Header("CST_NO", "000100001"), "");  // nothing is written without the history row
  EXPECT_EQ(rows.History("POINT_PACK_HIST"), Texts{});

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
  EXPECT_EQ(rows.Header("CO_NO", "000100001"), "<null>");
  EXPECT_EQ(rows.History("BUSNUM_PACK_HIST"), Texts{});
}

// ---- What the window tells -------------------------------------------------------------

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
        ChooseInvoiceKindIn(w, w.Combo_Inv->findText(QString::fromLatin1(entries.invoiceKind),
                                                     Qt::MatchStartsWith));
        w.ED_CO_NAME->setText(entries.invoiceNumber);
        w.Ed_Old->setText(entries.oldInvoiceNumber);
        return Click(command == Command::ByTransaction ? w.SpeedButton6 : w.SpeedButton7);
    }
  }

  // The button a command leaves disabled whatever the outcome.
  QAbstractButton* DisabledAfter(Command command) {
    return command == Command::MemberSave ? Window().SpeedButton2 : Window().SpeedButton4;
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
  ASSERT_EQ(rows.Written(), kUnchanged);
  QueryCorrectedSale();
  Run(GetParam());
  EXPECT_EQ(dialogs->Take(), Texts{kDone});
  EXPECT_FALSE(DisabledAfter(GetParam())->isEnabled());
  EXPECT_EQ(rows.Written(), WrittenBy(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CorrectionCommandTest,
                         ::testing::ValuesIn(testing_support::kEveryCommand),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// Rows a correction of another program left prepared when it died.
class LimboWindowTest : public AllOrNothingTest {
 protected:
  void Die(const testing_support::KillPoint& at) {
    ASSERT_EQ(testing_support::DieCorrecting(databases, at), testing_support::ChildEnd::Killed);
    ASSERT_GT(rows.Limbo(), 0);
  }

  // The Memo1 lines that tell of a settled transaction.
  Texts Settled() {
    return testing_support::LinesWith(SaleWindowFixture::Lines(Window().Memo1), " 交易 ");
  }
};

// The program logs in as a user who sees only its own attachments in MON$: it cannot tell that
// the owner of a transaction in limbo is gone, so it settles nothing and says what is needed.
class ClerkLoginTest : public LimboWindowTest {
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
  Die(testing_support::kStops[1].at);  // both parts prepared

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
  EXPECT_EQ(rows.Limbo(), 2);
}

// The terminal's line drops at each message of each correction in turn. What the window says is
// what both databases hold once the next query settled what the cut left: "done" when the
// correction was committed (a reload that failed after it told apart, the sale closed), an error
// box when nothing was written, "in doubt" when the commit phase was cut off, and every failure
// logged with its step and the terminal's database. Running the command again after each of them
// never writes the correction twice.
class TerminalLineTest : public LimboWindowTest {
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
  const Texts before = rows.Everything();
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
      EXPECT_EQ(rows.Limbo(), 0);
      if (told == Told::Failed) {
        EXPECT_EQ(rows.Everything(), before);
      } else if (told != Told::InDoubt) {
        EXPECT_EQ(rows.Written(), WrittenBy(command));
      } else if (rows.Written() != WrittenBy(command)) {
        EXPECT_EQ(rows.Everything(), before) << "in doubt: written whole or not at all";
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
      EXPECT_EQ(rows.Limbo(), 0);
      EXPECT_EQ(rows.Written(), WrittenBy(command)) << "written once";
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
    Texts shown = ModelRows(*Window().DBGrid1->model());
    for (const std::string& row : ModelRows(*Window().DBGrid2->model())) shown.push_back(row);
    return shown;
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
  const Texts byOther = rows.Everything();
  ASSERT_NE(byOther, Texts{});
  ASSERT_EQ(rows.HistoryRows(), 1u);

  Run(command);
  EXPECT_EQ(dialogs->Take(), Texts{kRefused});
  EXPECT_FALSE(DisabledAfter(command)->isEnabled());
  EXPECT_EQ(rows.Everything(), byOther);
  EXPECT_EQ(rows.HistoryRows(), 1u);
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
  const Texts written = rows.Written();
  EXPECT_EQ(Texts(written.begin(), written.begin() + 4),
            Texts(expected.begin(), expected.begin() + 4));
  EXPECT_EQ(rows.HistoryRows(), 2u);
}

// The member save, which asks before it writes over a member; every command's refusal on the
// databases is the desk's.
INSTANTIATE_TEST_SUITE_P(MemberSave, StaleWindowTest, ::testing::Values(Command::MemberSave),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
