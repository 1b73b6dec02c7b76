// The corrections of a loaded sale: member card, business number, invoice kind and number.
#include <optional>

#include "app/FailureLog.h"
#include "app/FrmVarnel.h"
#include "app/KeyCodes.h"
#include "app/QtBig5.h"
#include "app/WaitCursor.h"
#include "app/WindowTexts.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/SaleRules.h"
#include "platform/TextForms.h"

namespace app {
void TFormVarnel::RequireLoadedSale(QAbstractButton* disabledAfter) {
  try {
    desk_.LoadedSaleKey();  // fails on a sale never loaded, as reading its header does
    if (desk_.HasLoadedSale()) return;
    dialogs_->Warning(Texts().NoSaleLoaded);
    platform::Abort();
  } catch (...) {
    disabledAfter->setEnabled(false);
    throw;
  }
}

void TFormVarnel::Ed_VipKeyDown(int& Key, Qt::KeyboardModifiers) {
  if (Key != kKeyEnter) return;
  if (!desk_.CDS_Main.FieldByName("CST_NO").AsString().empty() &&
      !dialogs_->Confirm(Texts().MemberAlreadySet))
    return;
  const std::string card = desk::CleanCardNumber(Ed_Vip->Text());
  Ed_Vip->SetText(card);
  Ed_Memberid->SetText(card);

  const std::optional<std::string> name = desk_.LookUpMember(card);
  if (!name) {
    SpeedButton2->setEnabled(false);
    dialogs_->Warning(Texts().MemberNotFound);
    Ed_Vip->clear();
    Ed_Vip->setFocus(Qt::OtherFocusReason);
    return;
  }
  Ed_Memberid->SetText(card);
  Ed_Name->SetText(*name);
  SpeedButton2->setEnabled(true);
}

void TFormVarnel::SpeedButton2Click() {
  RequireLoadedSale(SpeedButton2);
  const double points = platform::DecimalValueOrZero(Ed_IPOINT->Text());
  const WaitCursor waiting;
  TellOutcome(SpeedButton2, desk_.SaveMember(Ed_Memberid->Text(), Ed_Vip->Text(), points));
}

void TFormVarnel::SpeedButton4Click() {
  const std::string number = Ed_BusNum->Text();
  if (!desk::CheckBANO(number)) {
    dialogs_->PlainBox(Texts().BusinessNumberBad);
    return;
  }
  RequireLoadedSale(SpeedButton4);
  const WaitCursor waiting;
  TellOutcome(SpeedButton4, desk_.SaveBusinessNumber(number));
}

void TFormVarnel::Combo_InvChange() {
  if (platform::FirstCharacter(app::big5::FromQString(Combo_Inv->currentText())) == "0")
    ED_CO_NAME->clear();
}

void TFormVarnel::SpeedButton6Click() { ChangeInvoice(false); }

void TFormVarnel::SpeedButton7Click() { ChangeInvoice(true); }

void TFormVarnel::ChangeInvoice(bool onlyInvoiceInEdOld) {
  RequireLoadedSale(SpeedButton4);
  const std::string kind =
      platform::FirstCharacter(app::big5::FromQString(Combo_Inv->currentText()));
  const WaitCursor waiting;
  TellOutcome(SpeedButton4,
              desk_.ChangeInvoice(
                  kind, ED_CO_NAME->Text(),
                  onlyInvoiceInEdOld ? std::optional<std::string>(Ed_Old->Text()) : std::nullopt,
                  Ed_BusNum->Text()));
}

namespace {

// "%1失敗 (%2), 資料未異動!" and the like, with the step and the database filled in.
std::string StepText(const std::string& text, db::FailedStep step, const std::string& database) {
  return app::big5::Arg(text, {Texts().Steps[static_cast<int>(step)], database});
}

}  // namespace

// The operator is told what the databases hold: "done" once the correction was committed
// (whatever failed after it is told apart), an error box only when nothing was written, "in
// doubt" when the commit phase was cut off; every failure names its step and database, in the
// message and in the failure log. The command's button ends disabled whatever the outcome.
void TFormVarnel::TellOutcome(QAbstractButton* disabledAfter,
                              const desk::CorrectionOutcome& outcome) {
  using Result = desk::CorrectionOutcome::Result;
  disabledAfter->setEnabled(false);
  if (outcome.Ended == Result::Failed || outcome.Ended == Result::InDoubt)
    LogFailure("correction", db::NameOf(outcome.Step), outcome.Database, outcome.Reason);
  if (outcome.ReloadFailure)
    LogFailure("reload after a correction", db::NameOf(db::FailedStep::Reading),
               outcome.ReloadFailure->first, outcome.ReloadFailure->second);
  if (outcome.Ended == Result::Written || outcome.Ended == Result::Refused) SetItemGridTitles();

  switch (outcome.Ended) {
    case Result::Written:
      dialogs_->Information(Texts().ChangeDone);
      if (outcome.ReloadFailure)
        dialogs_->Warning(app::big5::Arg(Texts().ReloadFailed, {outcome.ReloadFailure->first}) +
                          "\n" + outcome.ReloadFailure->second);
      return;
    case Result::Refused:
      if (outcome.ReloadFailure)
        dialogs_->Warning(
            app::big5::Arg(Texts().RowChangedNotReloaded, {outcome.ReloadFailure->first}) + "\n" +
            outcome.ReloadFailure->second);
      else
        dialogs_->Warning(Texts().RowChanged);
      return;
    case Result::InDoubt:
      dialogs_->Warning(Texts().CommitInDoubt + "\n" +
                        StepText("%1 (%2)", outcome.Step, outcome.Database) + "\n" +
                        outcome.Reason);
      return;
    case Result::Failed:
      break;
  }
  std::string message;
  if (outcome.RowsLocked)
    message =
        Texts().RowsLocked +
        (desk_.LimboNeedsAdministrator() ? "\n" + Texts().LimboNeedsAdministrator : std::string()) +
        "\n";
  // The default handler's error box: nothing was written.
  throw db::EDatabaseError(message +
                           StepText(Texts().CorrectionFailed, outcome.Step, outcome.Database) +
                           "\n" + outcome.Reason);
}

}  // namespace app
