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
#include "app/PageHost.h"
#include "db/Catalogue.h"
#include "db/DataSet.h"
#include "db/SqlConnection.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/SaleDesk.h"
#include "platform/IniFile.h"

namespace app {

class SalesListPage;
class HistoryPage;
class ReportPage;
class SearchPage;

class TFormVarnel final : public QWidget, private desk::ISaleDeskObserver, private IPageHost {
  Q_OBJECT
 public:
  TFormVarnel(desk::SaleDesk& desk, FormServices services, QWidget* parent = nullptr);
  ~TFormVarnel() override;

  // Lines the query log Memo1 keeps: one is written per query, the oldest go first.
  static constexpr int kQueryLogLines = 200;

  void SetItemGridTitles();

  // Puts the focus on the first key field, the sale date, as the program starts.
  void FocusSaleDate();

  // The connections, the loaded sale and the commands: made before the window, gone after it.
  desk::SaleDesk& Desk() { return desk_; }

 private slots:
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

 private:
  // Key handlers: they leave the key to the control.
  void MaskEdit1KeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void Ed_MchnoKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void Ed_SalnoKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void Ed_VipKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void FormClose();

  platform::IDialogs& Dialogs() override { return *dialogs_; }

  // Finds the terminal of Ed_Mchno, checks the link and connects to its database, then runs
  // `load`; from connecting on, a failure is only logged in Memo1.
  void QueryTerminal(const std::function<void()>& load) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls, by their design names (also their object names).
  TMaskEdit* MaskEdit1;
  Big5Edit* Ed_Mchno;
  Big5Edit* Ed_Salno;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton3;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  Big5Edit* Ed_Vip;
  Big5Edit* Ed_Name;
  Big5Edit* Ed_Memberid;
  QToolButton* SpeedButton2;
  Big5Edit* Ed_BusNum;
  QToolButton* SpeedButton4;
  QComboBox* Prn_NameBox;
  QToolButton* SpeedButton5;
  Big5Edit* Ed_Old;
  QComboBox* Combo_Inv;
  Big5Edit* ED_CO_NAME;
  QToolButton* SpeedButton6;
  QToolButton* SpeedButton7;
  Big5Edit* Ed_LOC;
  QCheckBox* CheckBox1;
  QPlainTextEdit* Memo2;
  Big5Edit* Ed_IPOINT;
  QPlainTextEdit* Memo1;
  TDBGrid* DBGrid2;
  TDBGrid* DBGrid1;
  QPlainTextEdit* Memo3;
  SalesListPage* TabSheet2;  // the day's sales of a terminal
  HistoryPage* TabSheet3;    // correction history of the loaded sale
  ReportPage* TabSheet4;     // the corrections of a period
  SearchPage* TabSheet5;     // one day searched over every terminal

  void ShowEarnedPoints();
  void BuildWindow();
  void BuildHeaderPanel();
  void BuildCorrectionPanel();
  void BuildStatusPanels();
  void SetTabOrder();
  void WireHandlers();

  void LookUpTerminal();
  void CheckLink();
  void ConnectTerminal();
  void LoadSale();
  void SelectInvoiceKind(const std::string& inv3Sw);
  db::catalogue::SaleKey EnteredSaleKey() const;
  // With no sale loaded, the warning and the end of the command, the button disabled.
  void RequireLoadedSale(QAbstractButton* disabledAfter);
  void ChangeInvoice(bool onlyInvoiceInEdOld);
  // Tells the operator how a correction ended; the button ends disabled whatever the outcome.
  void TellOutcome(QAbstractButton* disabledAfter, const desk::CorrectionOutcome& outcome);

  // What the pages ask of the window.
  std::string EnteredDate() const override;
  std::string EnteredTerminal() const override;
  std::string TerminalPath() const override;
  bool LinkDetection() const override;
  void QuerySale(const std::string& date, const std::string& terminal,
                 const std::string& saleNo) override;
  void WatchKeyFields(QObject& filter) override;
  void AddPage(QWidget& page, const QString& title) override;
  void ShowPage(QWidget& page) override;

  // The desk's reports.
  void QueryLogLine(const std::string& line) override;
  void EchoLine(const std::string& line) override;
  void SaleClosed() override;

  // The panels, captions and decorations of the layout, by their design names.
  QFrame* Panel1;
  QFrame* Panel2;
  QGroupBox* GroupBox1;
  QLabel* Label6;
  QLabel* Label1;
  QLabel* Label2;
  QFrame* Panel3;
  QFrame* Panel4;
  QLabel* Label3;
  QLabel* Label7;
  QLabel* Label8;
  QPushButton* fcImageBtn134;
  QLabel* Label10;
  QLabel* Label9;
  QFrame* Panel5;
  QFrame* Panel6;
  QLabel* Label4;
  Big5Edit* ED_Surplus;
  QLabel* Label5;
  QFrame* Shape1;
  QFrame* Panel7;

  // The grids' data sources over the desk's data sets, which outlive the window; the grids,
  // destroyed later with the window's children, let go of a model that is gone.
  std::unique_ptr<DataSetModel> DS_Main;
  std::unique_ptr<DataSetModel> DS_Mast;

  desk::SaleDesk& desk_;
  FormServices services_;
  std::shared_ptr<platform::IDialogs> dialogs_;
  // Ed_LOC changed since the terminal was last attached.
  bool terminalPathEdited_ = false;
};

}  // namespace app
