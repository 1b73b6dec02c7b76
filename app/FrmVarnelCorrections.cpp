// The corrections of a loaded sale: member card, business number, invoice kind and number.
#include <QDate>

#include <optional>
#include <string_view>

#include "app/FrmVarnel.h"
#include "app/KeyCodes.h"
#include "app/QtBig5.h"
#include "app/WaitCursor.h"
#include "app/WindowTexts.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/SaleRules.h"
#include "platform/TextForms.h"

namespace app {
namespace {

// The texts are equal as the database compares them: trailing blanks do not count.
bool SameInvoiceNumber(std::string_view a, std::string_view b) {
  auto withoutTrailingBlanks = [](std::string_view text) {
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  return withoutTrailingBlanks(a) == withoutTrailingBlanks(b);
}

}  // namespace

std::string TFormVarnel::Today() const {
  if (services_.Today) return services_.Today();
  return QDate::currentDate().toString("yyyy/MM/dd").toStdString();
}

db::catalogue::SaleKey TFormVarnel::LoadedSaleKey() {
  db::catalogue::SaleKey key{CDS_Main.FieldByName("SAL_DATE").AsString(),
                             CDS_Main.FieldByName("SAL_NO").AsString()};
  if (CDS_Main.RecordCount() == 0) {
    dialogs_->Warning(Texts().NoSaleLoaded);
    platform::Abort();
  }
  return key;
}

void TFormVarnel::Ed_VipKeyDown(int& Key, Qt::KeyboardModifiers) {
  if (Key != kKeyEnter) return;
  if (!CDS_Main.FieldByName("CST_NO").AsString().empty() &&
      !dialogs_->Confirm(Texts().MemberAlreadySet))
    return;
  const std::string card = desk::CleanCardNumber(Ed_Vip->Text());
  Ed_Vip->SetText(card);
  Ed_Memberid->SetText(card);

  SQLQuery1.Close();
  SQLQuery1.SetCommandText(db::catalogue::MemberById(card));
  SQLQuery1.Open();
  if (SQLQuery1.FieldByName("MEMBER_ID").IsNull()) {
    SpeedButton2->setEnabled(false);
    dialogs_->Warning(Texts().MemberNotFound);
    Ed_Vip->clear();
    Ed_Vip->setFocus(Qt::OtherFocusReason);
    return;
  }
  Ed_Memberid->SetText(card);
  Ed_Name->SetText(SQLQuery1.FieldByName("MEMBER_NAME").AsString());
  SpeedButton2->setEnabled(true);
}

void TFormVarnel::SpeedButton2Click() {
  RunCorrection(SpeedButton2, [this] {
    const db::catalogue::SaleKey key = LoadedSaleKey();
    double points = 0;
    if (!platform::DecimalValue(Ed_IPOINT->Text(), points)) points = 0;
    const std::string member = Ed_Memberid->Text();
    const std::string card = Ed_Vip->Text();
    db::ExecuteInOneTransaction(
        {{&SQL_Update,
          db::catalogue::IfUnchanged(db::catalogue::SetSaleMember(key, member, card),
                                     LoadedMember()),
          1},
         {&SQL_Update2, db::catalogue::InsertPointHistory(key, member, points, Today())}});
    memberWritten_.emplace(member, card);
  });
}

std::vector<db::catalogue::Loaded> TFormVarnel::LoadedMember() const {
  if (memberWritten_)
    return {{"CST_NO", memberWritten_->first}, {"IC_CARD", memberWritten_->second}};
  return {{"CST_NO", CDS_Main.FieldByName("CST_NO").Value()},
          {"IC_CARD", CDS_Main.FieldByName("IC_CARD").Value()}};
}

void TFormVarnel::SpeedButton4Click() {
  const std::string number = Ed_BusNum->Text();
  if (!desk::CheckBANO(number)) {
    dialogs_->PlainBox(Texts().BusinessNumberBad);
    return;
  }
  RunCorrection(SpeedButton4, [&] {
    const db::catalogue::SaleKey key = LoadedSaleKey();
    db::ExecuteInOneTransaction(
        {{&SQL_Update,
          db::catalogue::IfUnchanged(db::catalogue::SetSaleBusinessNumber(key, number),
                                     {{"CO_NO", CDS_Main.FieldByName("CO_NO").Value()}}),
          1},
         {&SQL_Update2, db::catalogue::InsertBusNumHistory(key, number, Today())}});
    FetchSaleAgain(false);
  });
}

void TFormVarnel::Combo_InvChange() {
  if (platform::FirstCharacter(big5::FromQString(Combo_Inv->currentText())) == "0")
    ED_CO_NAME->clear();
}

void TFormVarnel::SpeedButton6Click() { ChangeInvoice(false); }

void TFormVarnel::SpeedButton7Click() { ChangeInvoice(true); }

void TFormVarnel::ChangeInvoice(bool onlyInvoiceInEdOld) {
  RunCorrection(SpeedButton4, [&] {
    const db::catalogue::SaleKey key = LoadedSaleKey();
    const std::string kind = platform::FirstCharacter(big5::FromQString(Combo_Inv->currentText()));
    const std::string number = ED_CO_NAME->Text();
    std::vector<db::TransactionStep> steps{
        {&SQL_Update,
         db::catalogue::IfUnchanged(db::catalogue::SetSaleInvoiceKind(key, kind),
                                    {{"INV3_SW", CDS_Main.FieldByName("INV3_SW").Value()}}),
         1}};
    AddLineSteps(steps, key, number,
                 onlyInvoiceInEdOld ? std::optional<std::string>(Ed_Old->Text()) : std::nullopt);
    steps.push_back(
        {&SQL_Update2, db::catalogue::InsertBusNumHistory(key, Ed_BusNum->Text(), Today())});
    db::ExecuteInOneTransaction(steps);
    FetchSaleAgain(true);
  });
}

// Each loaded line by its own key, written only while it holds the invoice number it was loaded
// with. Only for one invoice, each line is written while it carries that invoice's number, which
// must be the case for exactly the lines that carried it when they were loaded.
void TFormVarnel::AddLineSteps(std::vector<db::TransactionStep>& steps,
                               const db::catalogue::SaleKey& key, const std::string& number,
                               const std::optional<std::string>& onlyInvoice) {
  const int salSeq = CDS_Mast.FieldIndex("SAL_SEQ");
  const int coName = CDS_Mast.FieldIndex("CO_NAME");
  for (int line = 0; line < CDS_Mast.RecordCount(); ++line) {
    const db::Cell& loaded = CDS_Mast.Cell(line, coName);
    std::optional<std::string> was = onlyInvoice;
    if (!onlyInvoice && !loaded.IsNull) was = loaded.Text;
    const bool written =
        !onlyInvoice || (!loaded.IsNull && SameInvoiceNumber(loaded.Text, *onlyInvoice));
    steps.push_back(
        {&SQL_Update,
         db::catalogue::IfUnchanged(
             db::catalogue::SetItemInvoiceNumber(key, CDS_Mast.Cell(line, salSeq).Number, number),
             {{"CO_NAME", was}}),
         written ? 1 : 0});
  }
}

void TFormVarnel::FetchSaleAgain(bool withItems) {
  CDS_Main.Close();
  CDS_Main.Open();
  memberWritten_.reset();
  if (!withItems) return;
  CDS_Mast.Close();
  CDS_Mast.Open();
  SetItemGridTitles();
}

// Each correction writes its statements through ExecuteInOneTransaction: a failure leaves both
// databases as they were. Rows held by a transaction in limbo are first settled by recovery,
// and the command then runs once more; rows still held (by a running transaction, or in limbo
// where the login may not settle it) are reported with the system's own text, followed by the
// server's. A correction whose commit phase was cut off is reported as in doubt: recovery settles
// it, and the next query shows the outcome.
void TFormVarnel::RunCorrection(QAbstractButton* disabledAfter,
                                const std::function<void()>& steps) {
  limboNeedsAdministrator_ = false;
  try {
    const WaitCursor waiting;
    try {
      steps();
    } catch (const db::ERowsLocked&) {
      const db::catalogue::SaleKey key = LoadedSaleKey();
      saleInCommand_ = desk::SaleKeyText(key);
      const bool terminalSettled = RecoverLimbo(SQLCon_Loc);
      const bool centralSettled = RecoverLimbo(SQLConnection1);
      saleInCommand_.clear();
      if (!terminalSettled && !centralSettled) throw;
      steps();
    }
  } catch (const db::ERowChanged&) {
    disabledAfter->setEnabled(false);
    RefuseStaleCorrection();
    return;
  } catch (const db::ERowsLocked& error) {
    disabledAfter->setEnabled(false);
    LogFailure("correction", "writing", SQLCon_Loc.Params.Value("Database"), error.what());
    throw db::EDatabaseError(
        Texts().RowsLocked +
        (limboNeedsAdministrator_ ? "\n" + Texts().LimboNeedsAdministrator : std::string()) + "\n" +
        error.what());
  } catch (const db::ECommitInDoubt& error) {
    disabledAfter->setEnabled(false);
    LogFailure("correction", "committing", SQLCon_Loc.Params.Value("Database"), error.what());
    dialogs_->Warning(Texts().CommitInDoubt + "\n" + error.what());
    return;
  } catch (const db::EDatabaseError& error) {
    disabledAfter->setEnabled(false);
    LogFailure("correction", "writing", SQLCon_Loc.Params.Value("Database"), error.what());
    throw;
  } catch (...) {
    disabledAfter->setEnabled(false);
    throw;
  }
  disabledAfter->setEnabled(false);
  dialogs_->Information(Texts().ChangeDone);
  emit CorrectionCompleted();
}

// Nothing was written: the sale is fetched again, so that the window shows what the databases
// hold now, and the operator is told.
void TFormVarnel::RefuseStaleCorrection() {
  FetchSaleAgain(true);
  emit SaleFetchedAgain();
  dialogs_->Warning(Texts().RowChanged);
}

}  // namespace app
