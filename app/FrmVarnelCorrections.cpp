// The corrections of a loaded sale: member card, business number, invoice kind and number.
#include <optional>

#include "app/FrmVarnel.h"
#include "app/KeyCodes.h"
#include "app/QtBig5.h"
#include "app/WaitCursor.h"
#include "app/WindowTexts.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/SaleRules.h"
#include "platform/TextForms.h"

namespace app {
db::catalogue::SaleKey TFormVarnel::LoadedSaleKey() {
  db::catalogue::SaleKey key = desk_.LoadedSaleKey();
  if (desk_.CDS_Main.RecordCount() == 0) {
    dialogs_->Warning(Texts().NoSaleLoaded);
    platform::Abort();
  }
  return key;
}

void TFormVarnel::Ed_VipKeyDown(int& Key, Qt::KeyboardModifiers) {
  if (Key != kKeyEnter) return;
  if (!desk_.CDS_Main.FieldByName("CST_NO").AsString().empty() &&
      !dialogs_->Confirm(Texts().MemberAlreadySet))
    return;
  const std::string card = desk::CleanCardNumber(Ed_Vip->Text());
  Ed_Vip->SetText(card);
  Ed_Memberid->SetText(card);

  db::TSQLDataSet& SQLQuery1 = desk_.SQLQuery1;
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
    desk_.SaveMember(key, Ed_Memberid->Text(), Ed_Vip->Text(), points);
  });
}

void TFormVarnel::SpeedButton4Click() {
  const std::string number = Ed_BusNum->Text();
  if (!desk::CheckBANO(number)) {
    dialogs_->PlainBox(Texts().BusinessNumberBad);
    return;
  }
  RunCorrection(SpeedButton4, [&] {
    const db::catalogue::SaleKey key = LoadedSaleKey();
    desk_.SaveBusinessNumber(key, number);
    FetchSaleAgain(false);
  });
}

void TFormVarnel::Combo_InvChange() {
  if (platform::FirstCharacter(app::big5::FromQString(Combo_Inv->currentText())) == "0")
    ED_CO_NAME->clear();
}

void TFormVarnel::SpeedButton6Click() { ChangeInvoice(false); }

void TFormVarnel::SpeedButton7Click() { ChangeInvoice(true); }

void TFormVarnel::ChangeInvoice(bool onlyInvoiceInEdOld) {
  RunCorrection(SpeedButton4, [&] {
    const db::catalogue::SaleKey key = LoadedSaleKey();
    const std::string kind =
        platform::FirstCharacter(app::big5::FromQString(Combo_Inv->currentText()));
    desk_.ChangeInvoice(
        key, kind, ED_CO_NAME->Text(),
        onlyInvoiceInEdOld ? std::optional<std::string>(Ed_Old->Text()) : std::nullopt,
        Ed_BusNum->Text());
    FetchSaleAgain(true);
  });
}

void TFormVarnel::FetchSaleAgain(bool withItems) {
  desk_.FetchSaleAgain(withItems);
  if (withItems) SetItemGridTitles();
}

// Each correction writes its statements through ExecuteInOneTransaction: a failure leaves both
// databases as they were. Rows held by a transaction in limbo are first settled by recovery,
// and the command then runs once more; rows still held (by a running transaction, or in limbo
// where the login may not settle it) are reported with the system's own text, followed by the
// server's. A correction whose commit phase was cut off is reported as in doubt: recovery settles
// it, and the next query shows the outcome.
void TFormVarnel::RunCorrection(QAbstractButton* disabledAfter,
                                const std::function<void()>& steps) {
  desk_.BeginCommand();
  try {
    const WaitCursor waiting;
    try {
      steps();
    } catch (const db::ERowsLocked&) {
      const db::catalogue::SaleKey key = LoadedSaleKey();
      desk_.NameSaleInCommand(desk::SaleKeyText(key));
      const bool terminalSettled = desk_.RecoverLimbo(desk_.SQLCon_Loc);
      const bool centralSettled = desk_.RecoverLimbo(desk_.SQLConnection1);
      desk_.EndCommand();
      if (!terminalSettled && !centralSettled) throw;
      steps();
    }
  } catch (const db::ERowChanged&) {
    disabledAfter->setEnabled(false);
    RefuseStaleCorrection();
    return;
  } catch (const db::ERowsLocked& error) {
    disabledAfter->setEnabled(false);
    LogFailure("correction", "writing", desk_.TerminalDatabase(), error.what());
    throw db::EDatabaseError(
        Texts().RowsLocked +
        (desk_.LimboNeedsAdministrator() ? "\n" + Texts().LimboNeedsAdministrator : std::string()) +
        "\n" + error.what());
  } catch (const db::ECommitInDoubt& error) {
    disabledAfter->setEnabled(false);
    LogFailure("correction", "committing", desk_.TerminalDatabase(), error.what());
    dialogs_->Warning(Texts().CommitInDoubt + "\n" + error.what());
    return;
  } catch (const db::EDatabaseError& error) {
    disabledAfter->setEnabled(false);
    LogFailure("correction", "writing", desk_.TerminalDatabase(), error.what());
    throw;
  } catch (...) {
    disabledAfter->setEnabled(false);
    throw;
  }
  disabledAfter->setEnabled(false);
  dialogs_->Information(Texts().ChangeDone);
}

// Nothing was written: the sale is fetched again, so that the window shows what the databases
// hold now, and the operator is told.
void TFormVarnel::RefuseStaleCorrection() {
  FetchSaleAgain(true);
  dialogs_->Warning(Texts().RowChanged);
}

}  // namespace app
