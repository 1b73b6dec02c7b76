#pragma once
// The window's controls as a test or a benchmark reaches them: found by their object names, the
// design names, as a tool looking at the running window would find them; each page's controls
// found in the page the same way.
#include "app/FrmVarnel.h"
#include "tests/support/PageControls.h"

namespace testing_support {

class WindowControls {
 public:
  // Throws when the window has no control of one of the names and types.
  explicit WindowControls(app::TFormVarnel& window);

  app::TFormVarnel& Form() const { return *window_; }
  desk::SaleDesk& Desk() const { return window_->Desk(); }

  app::TMaskEdit* MaskEdit1;
  app::Big5Edit* Ed_Mchno;
  app::Big5Edit* Ed_Salno;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton3;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  app::Big5Edit* Ed_Vip;
  app::Big5Edit* Ed_Name;
  app::Big5Edit* Ed_Memberid;
  QToolButton* SpeedButton2;
  app::Big5Edit* Ed_BusNum;
  QToolButton* SpeedButton4;
  QComboBox* Prn_NameBox;
  QToolButton* SpeedButton5;
  app::Big5Edit* Ed_Old;
  QComboBox* Combo_Inv;
  app::Big5Edit* ED_CO_NAME;
  QToolButton* SpeedButton6;
  QToolButton* SpeedButton7;
  app::Big5Edit* Ed_LOC;
  QCheckBox* CheckBox1;
  QPlainTextEdit* Memo2;
  app::Big5Edit* Ed_IPOINT;
  QPlainTextEdit* Memo1;
  app::TDBGrid* DBGrid2;
  app::TDBGrid* DBGrid1;
  QPlainTextEdit* Memo3;
  app::SalesListPage* TabSheet2;
  app::HistoryPage* TabSheet3;
  app::ReportPage* TabSheet4;
  app::SearchPage* TabSheet5;

  SalesListControls SalesList;  // on TabSheet2
  HistoryControls History;      // on TabSheet3
  ReportPageControls Report;    // on TabSheet4
  SearchPageControls Search;    // on TabSheet5

 private:
  app::TFormVarnel* window_;
};

}  // namespace testing_support
