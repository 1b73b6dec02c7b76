/*
 * Runs the window: it turns clicks and keys into calls on the sale desk and shows what comes back.
 * Button and grid signals and filtered key presses enter through platform::RunHandler. A query
 * goes from SpeedButton1Click to QueryTerminal, which looks up the terminal, checks the link,
 * connects and then runs the given load function, here LoadSale. The desk reports back through the
 * observer methods, which write to the memos or disable a button. The pages reach the entry fields
 * and the same query through the host methods.
 */
#include "app/FrmVarnel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>

#include "app/FailureLog.h"
#include "app/HistoryPage.h"
#include "app/KeyCodes.h"
#include "app/QtBig5.h"
#include "app/QtDialogs.h"
#include "app/ReportPage.h"
#include "app/SalesListPage.h"
#include "app/SearchPage.h"
#include "app/WaitCursor.h"
#include "app/WindowTexts.h"
#include "desk/SaleRules.h"
#include "platform/IniFile.h"
#include "platform/TextForms.h"
#include "print/UPrn_publ.h"

namespace app {

namespace {

// The Windows key code of a key: Enter 13, Escape 27, other keys as Qt gives them.
int WindowsKeyCode(const QKeyEvent& event) {
  switch (event.key()) {
    // Qt tells the main Return key from the keypad's Enter; both must give kKeyEnter for the
    // handlers below.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kKeyEnter;
    case Qt::Key_Escape:
      return kKeyEscape;
    default:
      return event.key();
  }
}

}  // namespace

TFormVarnel::TFormVarnel(desk::SaleDesk& desk, FormServices services, QWidget* parent)
    : QWidget(parent), desk_(desk), services_(std::move(services)) {
  dialogs_ = services_.Dialogs ? services_.Dialogs : std::make_shared<QtDialogs>(this);
  desk_.AddObserver(this);
  // The order matters: WireHandlers connects controls that BuildWindow creates, the pages then add
  // their tabs to the finished PageControl1, and FormCreate fills the fields last.
  BuildWindow();
  WireHandlers();
  // The pages in their order on PageControl1.
  TabSheet2 = new SalesListPage(desk_, *this);
  TabSheet5 = new SearchPage(desk_, *this);
  TabSheet3 = new HistoryPage(desk_, *this);
  TabSheet4 = new ReportPage(desk_, *this);
  FormCreate();
}

TFormVarnel::~TFormVarnel() { desk_.RemoveObserver(this); }

void TFormVarnel::WireHandlers() {
  // Wraps a member function so that it runs inside RunHandler with this window's dialogs. The
  // wrapper takes no arguments and Qt drops the signal's, so the column sent by CellClick does not
  // reach DBGrid2CellClick.
  auto handle = [this](auto handler) {
    return [this, handler] { platform::RunHandler(*dialogs_, [&] { (this->*handler)(); }); };
  };
  connect(SpeedButton1, &QToolButton::clicked, this, handle(&TFormVarnel::SpeedButton1Click));
  connect(SpeedButton2, &QToolButton::clicked, this, handle(&TFormVarnel::SpeedButton2Click));
  connect(SpeedButton3, &QToolButton::clicked, this, handle(&TFormVarnel::SpeedButton3Click));
  connect(SpeedButton4, &QToolButton::clicked, this, handle(&TFormVarnel::SpeedButton4Click));
  connect(SpeedButton5, &QToolButton::clicked, this, handle(&TFormVarnel::SpeedButton5Click));
  connect(SpeedButton6, &QToolButton::clicked, this, handle(&TFormVarnel::SpeedButton6Click));
  connect(SpeedButton7, &QToolButton::clicked, this, handle(&TFormVarnel::SpeedButton7Click));
  connect(Combo_Inv, &QComboBox::activated, this, handle(&TFormVarnel::Combo_InvChange));
  connect(DBGrid2, &TDBGrid::CellClick, this, handle(&TFormVarnel::DBGrid2CellClick));
  connect(Ed_LOC, &QLineEdit::textChanged, this, [this] { terminalPathEdited_ = true; });
  for (QWidget* field : std::initializer_list<QWidget*>{MaskEdit1, Ed_Mchno, Ed_Salno, Ed_Vip})
    field->installEventFilter(this);
}

bool TFormVarnel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto& keyEvent = static_cast<const QKeyEvent&>(*event);
  // The handlers take the key by reference, but this is a local copy: changing it there does not
  // alter the event the control receives.
  int key = WindowsKeyCode(keyEvent);
  Qt::KeyboardModifiers shift = keyEvent.modifiers();
  platform::RunHandler(*dialogs_, [&] {
    if (watched == MaskEdit1)
      MaskEdit1KeyDown(key, shift);
    else if (watched == Ed_Mchno)
      Ed_MchnoKeyDown(key, shift);
    else if (watched == Ed_Salno)
      Ed_SalnoKeyDown(key, shift);
    else if (watched == Ed_Vip)
      Ed_VipKeyDown(key, shift);
  });
  return false;  // the key goes on to the control
}

// ---- Settings ------------------------------------------------------------------------------

void TFormVarnel::FormCreate() {
  // The handlers are already wired, so putting a path into the empty field sets
  // terminalPathEdited_, and the first query counts the path as edited.
  Ed_LOC->SetText(desk_.ReadSettings(Texts().DefaultPosLoc).Reach.PosLoc);

  Prn_NameBox->clear();
  if (services_.Spooler)
    for (const std::string& name : services_.Spooler->PrinterNames())
      Prn_NameBox->addItem(app::big5::ToQString(name));

  platform::TIniFile pointPack(desk_.SettingsPath("FormPointPack.ini"));
  int position = pointPack.ReadInteger("SET", "PRINTER", 0);
  // The file holds a position in the list, not a printer name. A saved 3 with only two printers
  // now present is out of range and gives -1, no selection; a saved -1 does the same.
  Prn_NameBox->setCurrentIndex(position >= 0 && position < Prn_NameBox->count() ? position : -1);
}

void TFormVarnel::FormClose() {
  platform::TIniFile(desk_.SettingsPath("FormPointPack.ini"))
      .WriteInteger("SET", "PRINTER", Prn_NameBox->currentIndex());
}

void TFormVarnel::closeEvent(QCloseEvent* event) {
  platform::RunHandler(*dialogs_, [this] { FormClose(); });
  event->accept();
}

// ---- Keyboard of the entry fields ----------------------------------------------------------

void TFormVarnel::MaskEdit1KeyDown(int& Key, Qt::KeyboardModifiers) {
  if (Key == kKeyEnter) Ed_Mchno->setFocus(Qt::OtherFocusReason);
}

void TFormVarnel::Ed_MchnoKeyDown(int& Key, Qt::KeyboardModifiers) {
  if (Key == kKeyEnter) Ed_Salno->setFocus(Qt::OtherFocusReason);
  if (Key == kKeyEscape) focusPreviousChild();
}

void TFormVarnel::Ed_SalnoKeyDown(int& Key, Qt::KeyboardModifiers) {
  // Goes through the button, so Enter does the same as a mouse click and does nothing while the
  // button is disabled.
  if (Key == kKeyEnter) SpeedButton1->click();
  if (Key == kKeyEscape) focusPreviousChild();
}

// ---- Cancel --------------------------------------------------------------------------------

void TFormVarnel::SpeedButton3Click() {
  MaskEdit1->Clear();
  Ed_Mchno->clear();
  Ed_Salno->clear();
  desk_.CloseSale();
}

// ---- Sale lookup ---------------------------------------------------------------------------

void TFormVarnel::SpeedButton1Click() {
  QueryTerminal([this] { LoadSale(); });
}

// The terminal lookup and the link check come before the try block, so the handlers below log only
// failures from connecting and from reading. The wait cursor lasts until the function is left.
void TFormVarnel::QueryTerminal(const std::function<void()>& load) {
  const WaitCursor waiting;
  desk_.BeginCommand();
  // The typed key is taken: its edits are not kept for undo, or a day of queries would pile up.
  for (QLineEdit* keyField : std::initializer_list<QLineEdit*>{MaskEdit1, Ed_Mchno, Ed_Salno})
    DropUndoHistory(*keyField);
  LookUpTerminal();
  CheckLink();
  // Names the work in progress for the failure log; it is moved on once the connection stands, so
  // the log tells a failed connection from a failed read.
  const char* step = "connecting to the terminal";
  try {
    ConnectTerminal();
    // Written before the read starts, so a read that fails leaves both the connection line and the
    // failure line in Memo1.
    Memo1->appendPlainText(app::big5::ToQString(desk_.Reach().TerminalIP() + Texts().ConnectionOk));
    step = "reading the terminal";
    desk_.ReadTerminal(load);
  } catch (const db::ERowsLocked& error) {
    // Locked rows are logged like other failures; they have their own handler for the extra line
    // shown when the desk says an administrator is needed.
    LogFailure("query", step, desk_.TerminalDatabase(), error.what());
    Memo1->appendPlainText(app::big5::ToQString(desk_.Reach().TerminalIP() + Texts().QueryFailed));
    if (desk_.LimboNeedsAdministrator())
      Memo1->appendPlainText(app::big5::ToQString(Texts().LimboNeedsAdministrator));
  } catch (const std::exception& error) {
    LogFailure("query", step, desk_.TerminalDatabase(), error.what());
    Memo1->appendPlainText(app::big5::ToQString(desk_.Reach().TerminalIP() + Texts().QueryFailed));
  }
  // Reached after a successful read and after a caught failure alike, since neither handler
  // rethrows.
  desk_.EndCommand();
}

// The attachment of the previous query is kept while the parameters stay the same and the
// operator has not edited the path; otherwise it is closed and the terminal attached afresh.
void TFormVarnel::ConnectTerminal() {
  // std::exchange passes the flag on and clears it before the call, so only edits made from now on
  // count for the next query.
  desk_.ConnectTerminal(Ed_LOC->Text(), std::exchange(terminalPathEdited_, false));
}

std::string TFormVarnel::EnteredDate() const { return MaskEdit1->Text(); }

std::string TFormVarnel::EnteredTerminal() const { return Ed_Mchno->Text(); }

std::string TFormVarnel::TerminalPath() const { return Ed_LOC->Text(); }

bool TFormVarnel::LinkDetection() const { return CheckBox1->isChecked(); }

void TFormVarnel::QuerySale(const std::string& date, const std::string& terminal,
                            const std::string& saleNo) {
  // Setting a line edit's text resets its cursor and modified flag, so a date or terminal that
  // already matches is left alone.
  if (MaskEdit1->Text() != date) MaskEdit1->setText(QString::fromLatin1(date.c_str()));
  if (Ed_Mchno->Text() != terminal) Ed_Mchno->SetText(terminal);
  Ed_Salno->SetText(saleNo);
  PageControl1->setCurrentWidget(TabSheet1);
  SpeedButton1->click();
}

void TFormVarnel::WatchKeyFields(QObject& filter) {
  // Qt calls the filter installed last first, so this one sees a key before the window's own
  // eventFilter does.
  for (QWidget* field : std::initializer_list<QWidget*>{MaskEdit1, Ed_Mchno, Ed_Salno})
    field->installEventFilter(&filter);
}

void TFormVarnel::AddPage(QWidget& page, const QString& title) {
  PageControl1->addTab(&page, title);
}

void TFormVarnel::ShowPage(QWidget& page) { PageControl1->setCurrentWidget(&page); }

void TFormVarnel::FocusSaleDate() { MaskEdit1->setFocus(); }

void TFormVarnel::LookUpTerminal() {
  // An empty answer means the typed terminal is unknown. The field is cleared and focused before
  // Abort, ready for another number.
  if (desk_.LookUpTerminal(Ed_Mchno->Text()).empty()) {
    dialogs_->Warning(Texts().TerminalNotFound);
    Ed_Mchno->clear();
    Ed_Mchno->setFocus(Qt::OtherFocusReason);
    platform::Abort();
  }
}

void TFormVarnel::CheckLink() {
  // EchoLine appends to Memo2, so clearing it before the check keeps the lines of an earlier query
  // out.
  Memo2->clear();
  if (!desk_.CheckLink(CheckBox1->isChecked())) {
    dialogs_->Warning(desk_.Reach().TerminalIP() + ":" + Ed_LOC->Text() + Texts().LinkFailed);
    platform::Abort();
  }
}

void TFormVarnel::EchoLine(const std::string& line) {
  Memo2->appendPlainText(app::big5::ToQString(line));
}

// A closed sale has no member to save.
void TFormVarnel::SaleClosed() { SpeedButton2->setEnabled(false); }

void TFormVarnel::QueryLogLine(const std::string& line) {
  Memo1->appendPlainText(app::big5::ToQString(line));
}

db::catalogue::SaleKey TFormVarnel::EnteredSaleKey() const {
  return desk::SaleKeyOf(MaskEdit1->Text(), Ed_Mchno->Text(), Ed_Salno->Text());
}

void TFormVarnel::LoadSale() {
  // The key is read from the fields once, so the command's name, the header and the items all
  // refer to the same sale.
  const db::catalogue::SaleKey key = EnteredSaleKey();
  desk_.NameSaleInCommand(desk::SaleKeyText(key));
  desk_.LoadSaleHeader(key);
  const db::TClientDataSet& CDS_Main = desk_.CDS_Main;
  const db::TClientDataSet& CDS_Mast = desk_.CDS_Mast;
  // A member looked up for the sale that was on screen must not be saved into this one.
  SpeedButton2->setEnabled(false);
  const bool found = CDS_Main.RecordCount() > 0;
  if (found) {
    SelectInvoiceKind(CDS_Main.FieldByName("INV3_SW").AsString());
    SpeedButton4->setEnabled(true);
    Ed_BusNum->SetText(CDS_Main.FieldByName("CO_NO").AsString());
  } else {
    SpeedButton4->setEnabled(false);
  }

  desk_.LoadSaleItems(key);
  // Must follow the loading of the items: opening the data set resets the column titles to the
  // field names.
  SetItemGridTitles();
  ShowEarnedPoints();

  if (!found) {
    dialogs_->Warning(Texts().SaleNotFound);
    MaskEdit1->setFocus(Qt::OtherFocusReason);
  } else {
    Ed_Vip->setFocus(Qt::OtherFocusReason);
  }
  // Both fields start with the same number. Afterwards a click in the item grid changes Ed_Old
  // alone, through DBGrid2CellClick.
  const std::string invoiceNo = CDS_Mast.FieldByName("CO_NAME").AsString();
  ED_CO_NAME->SetText(invoiceNo);
  Ed_Old->SetText(invoiceNo);
  Ed_Vip->SetText(CDS_Main.FieldByName("IC_CARD").AsString());
}

void TFormVarnel::SelectInvoiceKind(const std::string& inv3Sw) {
  // Keeps this choice, made by the program, from being signalled as a change. An entry matches
  // when its first character equals inv3Sw, so "2" selects an entry whose text begins with 2; if
  // several match, the last wins.
  const QSignalBlocker noChangeHandler(Combo_Inv);
  for (int i = 0; i < Combo_Inv->count(); ++i)
    if (platform::FirstCharacter(app::big5::FromQString(Combo_Inv->itemText(i))) == inv3Sw)
      Combo_Inv->setCurrentIndex(i);
}

void TFormVarnel::SetItemGridTitles() {
  // SetTitle ignores columns the data set lacks: with five fields, columns 5 and 6 are skipped.
  for (int column = 0; column < 7; ++column)
    DS_Mast->SetTitle(column, Texts().ItemGridTitles[column]);
}

void TFormVarnel::ShowEarnedPoints() {
  // Without an open item data set there is nothing to add up, and the field keeps its text.
  if (!desk_.CDS_Mast.Active()) return;
  Ed_IPOINT->setText(
      QString::fromStdString(platform::FloatText(desk::EarnedPoints(desk_.CDS_Mast))));
}

void TFormVarnel::DBGrid2CellClick() {
  // The grid moves the data set to the clicked row before it emits CellClick, so this reads the
  // clicked item.
  Ed_Old->SetText(desk_.CDS_Mast.FieldByName("CO_NAME").AsString());
}

// ---- Receipt reprint -----------------------------------------------------------------------

void TFormVarnel::SpeedButton5Click() {
  const WaitCursor waiting;
  // The points are passed as the text now in Ed_IPOINT, not worked out again from the items.
  print::ReprintContext context{desk_.CDS_Main,
                                desk_.CDS_Mast,
                                Ed_IPOINT->Text(),
                                app::big5::FromQString(Prn_NameBox->currentText()),
                                *services_.Spooler,
                                [this](const std::string& document) {
                                  // Shows the document handed to this callback in Memo3, below
                                  // those already there.
                                  Memo3->appendPlainText(app::big5::ToQString(document));
                                }};
  print::ReprintReceipt(context);
}

}  // namespace app
