#include "app/FrmVarnel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>

#include "app/HistoryPage.h"
#include "app/KeyCodes.h"
#include "app/QtBig5.h"
#include "app/QtDialogs.h"
#include "app/ReportPage.h"
#include "app/SalesListPage.h"
#include "app/WaitCursor.h"
#include "app/WindowTexts.h"
#include "desk/SaleRules.h"
#include "platform/IniFile.h"
#include "platform/TextForms.h"
#include "print/UPrn_publ.h"

namespace app {

std::string TerminalIP;
bool LinkOK = false;
int EchoCount = 0;

namespace {

// The key code of the platform: Enter 13, Escape 27, other keys as Qt gives them.
int PlatformKeyCode(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kKeyEnter;
    case Qt::Key_Escape:
      return kKeyEscape;
    default:
      return event.key();
  }
}

// Keeps the bound grids still while a data set is closed and opened again, so each grid is
// rebuilt once, with the new rows, instead of emptied and then filled.
class QuietReopen {
 public:
  explicit QuietReopen(db::TClientDataSet& dataSet) : dataSet_(dataSet) {
    dataSet_.DisableControls();
  }
  ~QuietReopen() { dataSet_.EnableControls(); }
  QuietReopen(const QuietReopen&) = delete;
  QuietReopen& operator=(const QuietReopen&) = delete;

 private:
  db::TClientDataSet& dataSet_;
};

}  // namespace

TFormVarnel::TFormVarnel(FormServices services, QWidget* parent)
    : QWidget(parent),
      SQLConnection1("SQLConnection1", services.Driver),
      SQLDataSet1("SQLDataSet1", SQLConnection1),
      SQLQuery1("SQLQuery1", SQLConnection1),
      SQL_Update2(SQLConnection1),
      SQLCon_Loc("SQLCon_Loc", services.Driver),
      SQL_Main("SQL_Main", SQLCon_Loc),
      SQL_Mast("SQL_Mast", SQLCon_Loc),
      SQL_Update(SQLCon_Loc),
      DSP_Main(SQL_Main.Connection()),
      DSP_Mast(SQL_Mast.Connection()),
      CDS_Main("CDS_Main"),
      CDS_Mast("CDS_Mast"),
      IdIcmpClient1(services.Echo),
      terminalReach_(services.Driver, services.Echo),
      services_(std::move(services)) {
  dialogs_ = services_.Dialogs ? services_.Dialogs : std::make_shared<QtDialogs>(this);
  CDS_Main.SetProvider(&DSP_Main);
  CDS_Mast.SetProvider(&DSP_Mast);
  SQLConnection1.ConnectionName = "Quenra";
  SQLConnection1.LoadParamsOnConnect = true;
  SQLConnection1.LoadProfile = services_.LoadProfile;
  SQLConnection1.RetryLostQueries = true;
  SQLCon_Loc.RetryLostQueries = true;
  for (db::TSQLConnection* connection : {&SQLConnection1, &SQLCon_Loc}) {
    connection->AfterOpen = [this](db::TSQLConnection& opened) { RecoverLimbo(opened); };
    connection->OnRowsHeld = [this](db::TSQLConnection& held) { return RecoverLimbo(held); };
  }
  BuildWindow();
  WireHandlers();
  TabSheet2 = new SalesListPage(*this);
  TabSheet3 = new HistoryPage(*this);
  TabSheet4 = new ReportPage(*this);
  FormCreate();
}

TFormVarnel::~TFormVarnel() = default;

void TFormVarnel::WireHandlers() {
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
  int key = PlatformKeyCode(keyEvent);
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

std::string TFormVarnel::SettingsPath(const char* fileName) const {
  std::string dir = services_.SettingsDir.empty()
                        ? QCoreApplication::applicationDirPath().toStdString()
                        : services_.SettingsDir;
  return dir + "/" + fileName;
}

void TFormVarnel::FormCreate() {
  platform::TIniFile morlan(SettingsPath("morlan.ini"));
  const desk::ReachSettings reach = desk::ReadReachSettings(morlan, Texts().DefaultPosLoc);
  Ed_LOC->SetText(reach.PosLoc);
  if (services_.Driver) services_.Driver->SetTimeouts(reach.Timeouts);

  Prn_NameBox->clear();
  if (services_.Spooler)
    for (const std::string& name : services_.Spooler->PrinterNames())
      Prn_NameBox->addItem(big5::ToQString(name));

  platform::TIniFile pointPack(SettingsPath("FormPointPack.ini"));
  int position = pointPack.ReadInteger("SET", "PRINTER", 0);
  Prn_NameBox->setCurrentIndex(position >= 0 && position < Prn_NameBox->count() ? position : -1);
}

void TFormVarnel::FormClose() {
  platform::TIniFile(SettingsPath("FormPointPack.ini"))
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
  if (Key == kKeyEnter) SpeedButton1->click();
  if (Key == kKeyEscape) focusPreviousChild();
}

// ---- Cancel --------------------------------------------------------------------------------

void TFormVarnel::SpeedButton3Click() {
  SpeedButton2->setEnabled(false);
  MaskEdit1->Clear();
  Ed_Mchno->clear();
  Ed_Salno->clear();
  CDS_Main.Close();
  CDS_Mast.Close();
}

// ---- Sale lookup ---------------------------------------------------------------------------

void TFormVarnel::SpeedButton1Click() {
  QueryTerminal([this] { LoadSale(); });
}

void TFormVarnel::QueryTerminal(const std::function<void()>& load) {
  const WaitCursor waiting;
  saleInCommand_.clear();
  limboNeedsAdministrator_ = false;
  // The typed key is taken: its edits are not kept for undo, or a day of queries would pile up.
  for (QLineEdit* keyField : std::initializer_list<QLineEdit*>{MaskEdit1, Ed_Mchno, Ed_Salno})
    DropUndoHistory(*keyField);
  LookUpTerminal();
  CheckLink();
  const char* step = "connecting to the terminal";
  try {
    ConnectTerminal();
    Memo1->appendPlainText(big5::ToQString(TerminalIP + Texts().ConnectionOk));
    step = "reading the terminal";
    const db::TReadScope reads(SQLCon_Loc);
    load();
  } catch (const db::ERowsLocked& error) {
    LogFailure("query", step, SQLCon_Loc.Params.Value("Database"), error.what());
    Memo1->appendPlainText(big5::ToQString(TerminalIP + Texts().QueryFailed));
    if (limboNeedsAdministrator_)
      Memo1->appendPlainText(big5::ToQString(Texts().LimboNeedsAdministrator));
  } catch (const std::exception& error) {
    LogFailure("query", step, SQLCon_Loc.Params.Value("Database"), error.what());
    Memo1->appendPlainText(big5::ToQString(TerminalIP + Texts().QueryFailed));
  }
  saleInCommand_.clear();
}

// The attachment of the previous query is kept while the parameters stay the same and the
// operator has not edited the path; otherwise it is closed and the terminal attached afresh.
void TFormVarnel::ConnectTerminal() {
  const bool fresh = std::exchange(terminalPathEdited_, false);
  desk::TerminalReach::Attach(SQLCon_Loc, desk::TerminalDatabase(TerminalIP, Ed_LOC->Text()),
                              desk::LoginOf(SQLConnection1), fresh);
}

void TFormVarnel::LookUpTerminal() {
  if (terminalReach_.LookUp(SQLDataSet1, Ed_Mchno->Text()).empty()) {
    dialogs_->Warning(Texts().TerminalNotFound);
    Ed_Mchno->clear();
    Ed_Mchno->setFocus(Qt::OtherFocusReason);
    platform::Abort();
  }
  TerminalIP = terminalReach_.TerminalIP();
}

void TFormVarnel::CheckLink() {
  Memo2->clear();
  EchoCount = 0;
  try {
    terminalReach_.CheckLink(CheckBox1->isChecked(),
                             [this](const desk::EchoReport& echo) { IdIcmpClient1Reply(echo); });
  } catch (...) {
    ShowLinkState();
    throw;
  }
  ShowLinkState();
  if (!LinkOK) {
    dialogs_->Warning(TerminalIP + ":" + Ed_LOC->Text() + Texts().LinkFailed);
    platform::Abort();
  }
}

void TFormVarnel::IdIcmpClient1Reply(const desk::EchoReport& AReply) {
  Memo2->appendPlainText(big5::ToQString(AReply.Line));
  ShowLinkState();
}

void TFormVarnel::ShowLinkState() {
  LinkOK = terminalReach_.LinkOK();
  EchoCount = terminalReach_.EchoCount();
}

db::catalogue::SaleKey TFormVarnel::EnteredSaleKey() const {
  return desk::SaleKeyOf(MaskEdit1->Text(), Ed_Mchno->Text(), Ed_Salno->Text());
}

void TFormVarnel::LoadSale() {
  const db::catalogue::SaleKey key = EnteredSaleKey();
  saleInCommand_ = desk::SaleKeyText(key);
  Reopen(CDS_Main, db::catalogue::SaleHeader(key));
  memberWritten_.reset();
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

  Reopen(CDS_Mast, db::catalogue::SaleItems(key));
  SetItemGridTitles();
  ShowEarnedPoints();

  if (!found) {
    dialogs_->Warning(Texts().SaleNotFound);
    MaskEdit1->setFocus(Qt::OtherFocusReason);
  } else {
    Ed_Vip->setFocus(Qt::OtherFocusReason);
  }
  const std::string invoiceNo = CDS_Mast.FieldByName("CO_NAME").AsString();
  ED_CO_NAME->SetText(invoiceNo);
  Ed_Old->SetText(invoiceNo);
  Ed_Vip->SetText(CDS_Main.FieldByName("IC_CARD").AsString());
}

void TFormVarnel::Reopen(db::TClientDataSet& dataSet, const db::Statement& statement) {
  QuietReopen quiet(dataSet);
  dataSet.Close();
  dataSet.SetCommandText(statement);
  dataSet.Open();
}

void TFormVarnel::SelectInvoiceKind(const std::string& inv3Sw) {
  const QSignalBlocker noChangeHandler(Combo_Inv);
  for (int i = 0; i < Combo_Inv->count(); ++i)
    if (platform::FirstCharacter(big5::FromQString(Combo_Inv->itemText(i))) == inv3Sw)
      Combo_Inv->setCurrentIndex(i);
}

void TFormVarnel::SetItemGridTitles() {
  for (int column = 0; column < 7; ++column)
    DS_Mast->SetTitle(column, Texts().ItemGridTitles[column]);
}

void TFormVarnel::ShowEarnedPoints() {
  if (!CDS_Mast.Active()) return;
  Ed_IPOINT->setText(QString::fromStdString(platform::FloatText(desk::EarnedPoints(CDS_Mast))));
}

void TFormVarnel::DBGrid2CellClick() {
  Ed_Old->SetText(CDS_Mast.FieldByName("CO_NAME").AsString());
}

// ---- Transactions in limbo ---------------------------------------------------------------

bool TFormVarnel::RecoverLimbo(db::TSQLConnection& connection) {
  const std::string central = SQLConnection1.Params.Value("Database");
  if (!connection.Connected() || central.empty() || !services_.Driver) return false;
  db::ParamList login;
  login.SetValue("User_Name", SQLConnection1.Params.Value("User_Name"));
  login.SetValue("Password", SQLConnection1.Params.Value("Password"));
  try {
    db::LimboRecovery recovery(*services_.Driver, login, central);
    const db::RecoveryReport report =
        recovery.Recover(connection.Session(), connection.Params.Value("Database"));
    limboNeedsAdministrator_ = limboNeedsAdministrator_ || report.NeedsAdministrator;
    for (const db::LimboResolution& resolution : report.Resolved)
      Memo1->appendPlainText(big5::ToQString(LimboLine(resolution)));
    return !report.Resolved.empty();
  } catch (const std::exception&) {
    return false;  // the statement that met the held row reports it
  }
}

// "<terminal> 未完成的異動已自動完成 交易 <numbers> 銷售單 <date> <number>": the terminal is the
// address of the part that is not on the central database.
std::string TFormVarnel::LimboLine(const db::LimboResolution& resolution) const {
  const std::string central = SQLConnection1.Params.Value("Database");
  std::string terminal, numbers;
  for (const db::TransactionPart& part : resolution.Parts) {
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(part.Id);
    if (part.Location != central && terminal.empty())
      terminal = part.Location.substr(0, part.Location.find(':'));
  }
  std::string line = terminal +
                     (resolution.Committed ? Texts().LimboCommitted : Texts().LimboRolledBack) +
                     Texts().LimboTransactions + numbers;
  if (!saleInCommand_.empty()) line += Texts().LimboSale + saleInCommand_;
  return line;
}

// ---- Receipt reprint -----------------------------------------------------------------------

void TFormVarnel::SpeedButton5Click() {
  const WaitCursor waiting;
  print::ReprintContext context{
      CDS_Main,
      CDS_Mast,
      Ed_IPOINT->Text(),
      big5::FromQString(Prn_NameBox->currentText()),
      *services_.Spooler,
      [this](const std::string& document) { Memo3->appendPlainText(big5::ToQString(document)); }};
  print::ReprintReceipt(context);
}

}  // namespace app
