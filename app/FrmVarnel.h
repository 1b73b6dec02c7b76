#pragma once
// The one window of the program: the sale lookup, the three corrections and the receipt reprint.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DBGrid.h"
#include "app/Edits.h"
#include "app/FormServices.h"
#include "db/Catalogue.h"
#include "db/DataSet.h"
#include "db/LimboRecovery.h"
#include "db/SqlConnection.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/TerminalReach.h"
#include "platform/IniFile.h"

namespace app {

class SalesListPage;
class HistoryPage;
class ReportPage;

// State of the sale lookup kept between queries, as the terminal reach of the window last left
// it (see desk::TerminalReach).
extern std::string TerminalIP;  // the terminal's address from its last lookup
extern bool LinkOK;             // outcome of the last echo
extern int EchoCount;           // echoes completed in the current query

class TFormVarnel final : public QWidget {
  Q_OBJECT
 public:
  explicit TFormVarnel(FormServices services, QWidget* parent = nullptr);
  ~TFormVarnel() override;

  // Lines the query log Memo1 keeps: one is written per query, the oldest go first.
  static constexpr int kQueryLogLines = 200;

  void SetItemGridTitles();
  void ShowEarnedPoints();

  // Visual components, by their design names.
  QFrame* Panel1;
  QFrame* Panel2;
  QGroupBox* GroupBox1;
  QLabel* Label6;
  TMaskEdit* MaskEdit1;
  QLabel* Label1;
  Big5Edit* Ed_Mchno;
  QLabel* Label2;
  Big5Edit* Ed_Salno;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton3;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QFrame* Panel3;
  QFrame* Panel4;
  QLabel* Label3;
  Big5Edit* Ed_Vip;
  QLabel* Label7;
  Big5Edit* Ed_Name;
  Big5Edit* Ed_Memberid;
  QToolButton* SpeedButton2;
  QLabel* Label8;
  Big5Edit* Ed_BusNum;
  QToolButton* SpeedButton4;
  QPushButton* fcImageBtn134;
  QComboBox* Prn_NameBox;
  QToolButton* SpeedButton5;
  QLabel* Label10;
  Big5Edit* Ed_Old;
  QLabel* Label9;
  QComboBox* Combo_Inv;
  Big5Edit* ED_CO_NAME;
  QToolButton* SpeedButton6;
  QToolButton* SpeedButton7;
  QFrame* Panel5;
  Big5Edit* Ed_LOC;
  QCheckBox* CheckBox1;
  QPlainTextEdit* Memo2;
  QFrame* Panel6;
  QLabel* Label4;
  Big5Edit* ED_Surplus;
  QLabel* Label5;
  Big5Edit* Ed_IPOINT;
  QFrame* Shape1;
  QPlainTextEdit* Memo1;
  QFrame* Panel7;
  TDBGrid* DBGrid2;
  TDBGrid* DBGrid1;
  QPlainTextEdit* Memo3;
  SalesListPage* TabSheet2;  // the day's sales of a terminal
  HistoryPage* TabSheet3;    // correction history of the loaded sale
  ReportPage* TabSheet4;     // the corrections of a period

  // Non-visual components.
  db::TSQLConnection SQLConnection1;
  db::TSQLDataSet SQLDataSet1;
  db::TSQLDataSet SQLQuery1;
  db::TSQLQuery SQL_Update2;
  db::TSQLConnection SQLCon_Loc;
  db::TSQLDataSet SQL_Main;
  db::TSQLDataSet SQL_Mast;
  db::TSQLQuery SQL_Update;
  db::TDataSetProvider DSP_Main;
  db::TDataSetProvider DSP_Mast;
  db::TClientDataSet CDS_Main;
  db::TClientDataSet CDS_Mast;
  // The grids' data sources. Declared after the data sets they observe, so they are destroyed
  // before them; the grids, destroyed later with the window's children, let go of a model that
  // is gone.
  std::unique_ptr<DataSetModel> DS_Main;
  std::unique_ptr<DataSetModel> DS_Mast;
  std::shared_ptr<platform::IEchoClient> IdIcmpClient1;

 public slots:
  void FormCreate();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void SpeedButton7Click();
  void Combo_InvChange();
  void DBGrid2CellClick();

 public:
  // Key handlers: they leave the key to the control.
  void MaskEdit1KeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void Ed_MchnoKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void Ed_SalnoKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void Ed_VipKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  // One echo of the link check: its line in Memo2.
  void IdIcmpClient1Reply(const desk::EchoReport& AReply);
  void FormClose();

  platform::IDialogs& Dialogs() { return *dialogs_; }
  // Path of a settings file (morlan.ini, FormPointPack.ini) in the settings folder.
  std::string SettingsPath(const char* fileName) const;
  // Today's date as YYYY/MM/DD.
  std::string Today() const;

  // Finds the terminal of Ed_Mchno, checks the link and connects to its database, then runs
  // `load`; from connecting on, a failure is only logged in Memo1.
  void QueryTerminal(const std::function<void()>& load);

 signals:
  // A correction wrote every one of its statements.
  void CorrectionCompleted();
  // A correction was refused because the sale changed since it was loaded; it was loaded again.
  void SaleFetchedAgain();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void BuildHeaderPanel();
  void BuildCorrectionPanel();
  void BuildStatusPanels();
  void SetTabOrder();
  void WireHandlers();

  void LookUpTerminal();
  void CheckLink();
  // LinkOK and EchoCount as the terminal reach holds them.
  void ShowLinkState();
  void ConnectTerminal();
  void LoadSale();
  // Closes the data set and opens it on the statement, its grid rebuilt once.
  static void Reopen(db::TClientDataSet& dataSet, const db::Statement& statement);
  void SelectInvoiceKind(const std::string& inv3Sw);
  db::catalogue::SaleKey EnteredSaleKey() const;
  db::catalogue::SaleKey LoadedSaleKey();
  void ChangeInvoice(bool onlyInvoiceInEdOld);
  // CST_NO and IC_CARD of the loaded sale as the window last saw them: as the last member save
  // wrote them (it does not fetch the header again), else as the header was fetched.
  std::vector<db::catalogue::Loaded> LoadedMember() const;
  // The header and the item lines fetched again from the terminal with their last statements.
  void FetchSaleAgain(bool withItems);
  // The statements that write the new invoice number into the loaded lines: every line, or only
  // the lines of one invoice.
  void AddLineSteps(std::vector<db::TransactionStep>& steps, const db::catalogue::SaleKey& key,
                    const std::string& number, const std::optional<std::string>& onlyInvoice);
  // A correction found its rows changed since they were loaded: nothing was written.
  void RefuseStaleCorrection();
  // Runs the steps of a correction command: the button ends disabled whatever the outcome, the
  // completion message is shown only when every step worked.
  void RunCorrection(QAbstractButton* disabledAfter, const std::function<void()>& steps);
  // Settles the transactions in limbo that corrections left on the database of an open
  // connection, one Memo1 line for each; true when it settled any. Never raises.
  bool RecoverLimbo(db::TSQLConnection& connection);
  // The Memo1 line of one settled transaction.
  std::string LimboLine(const db::LimboResolution& resolution) const;

  desk::TerminalReach terminalReach_;
  FormServices services_;
  std::shared_ptr<platform::IDialogs> dialogs_;
  // Ed_LOC changed since the terminal was last attached.
  bool terminalPathEdited_ = false;
  // A recovery of the running command found transactions in limbo the login may not settle.
  bool limboNeedsAdministrator_ = false;
  // The sale of the command running now, named in the Memo1 line of a settled transaction.
  std::string saleInCommand_;
  // CST_NO and IC_CARD as the last member save wrote them, until the header is fetched again.
  std::optional<std::pair<std::string, std::string>> memberWritten_;
};

}  // namespace app
