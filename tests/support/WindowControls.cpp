/*
 * Finds the controls of an existing window by object name and keeps bare pointers to them, so that
 * tests can drive them directly. Construction either finds them all or throws, after which the
 * page wrappers are built on the four pages just found. Nothing here is owned: the pointers hold
 * only while the window lives.
 */
#include "tests/support/WindowControls.h"

#include <stdexcept>
#include <string>

namespace testing_support {
namespace {

// The search goes through the window's whole child tree, and both the name and the type must
// match.
template <typename Control>
Control* Named(QWidget& window, const char* name) {
  auto* control = window.findChild<Control*>(QString::fromLatin1(name));
  // Throwing with the name stops a null pointer from reaching a test. A QToolButton named
  // CheckBox1 would also end here, not being a QCheckBox.
  if (!control) throw std::runtime_error(std::string("the window has no control ") + name);
  return control;
}

}  // namespace

// Members are initialized in their order of declaration, so the page pointers must stay declared
// before SalesList, History, Report and Search, which dereference them.
WindowControls::WindowControls(app::TFormVarnel& window)
    : MaskEdit1(Named<app::TMaskEdit>(window, "MaskEdit1")),
      Ed_Mchno(Named<app::Big5Edit>(window, "Ed_Mchno")),
      Ed_Salno(Named<app::Big5Edit>(window, "Ed_Salno")),
      SpeedButton1(Named<QToolButton>(window, "SpeedButton1")),
      SpeedButton3(Named<QToolButton>(window, "SpeedButton3")),
      PageControl1(Named<QTabWidget>(window, "PageControl1")),
      TabSheet1(Named<QWidget>(window, "TabSheet1")),
      Ed_Vip(Named<app::Big5Edit>(window, "Ed_Vip")),
      Ed_Name(Named<app::Big5Edit>(window, "Ed_Name")),
      Ed_Memberid(Named<app::Big5Edit>(window, "Ed_Memberid")),
      SpeedButton2(Named<QToolButton>(window, "SpeedButton2")),
      Ed_BusNum(Named<app::Big5Edit>(window, "Ed_BusNum")),
      SpeedButton4(Named<QToolButton>(window, "SpeedButton4")),
      Prn_NameBox(Named<QComboBox>(window, "Prn_NameBox")),
      SpeedButton5(Named<QToolButton>(window, "SpeedButton5")),
      Ed_Old(Named<app::Big5Edit>(window, "Ed_Old")),
      Combo_Inv(Named<QComboBox>(window, "Combo_Inv")),
      ED_CO_NAME(Named<app::Big5Edit>(window, "ED_CO_NAME")),
      SpeedButton6(Named<QToolButton>(window, "SpeedButton6")),
      SpeedButton7(Named<QToolButton>(window, "SpeedButton7")),
      Ed_LOC(Named<app::Big5Edit>(window, "Ed_LOC")),
      CheckBox1(Named<QCheckBox>(window, "CheckBox1")),
      Memo2(Named<QPlainTextEdit>(window, "Memo2")),
      Ed_IPOINT(Named<app::Big5Edit>(window, "Ed_IPOINT")),
      Memo1(Named<QPlainTextEdit>(window, "Memo1")),
      DBGrid2(Named<app::TDBGrid>(window, "DBGrid2")),
      DBGrid1(Named<app::TDBGrid>(window, "DBGrid1")),
      Memo3(Named<QPlainTextEdit>(window, "Memo3")),
      TabSheet2(Named<app::SalesListPage>(window, "TabSheet2")),
      TabSheet3(Named<app::HistoryPage>(window, "TabSheet3")),
      TabSheet4(Named<app::ReportPage>(window, "TabSheet4")),
      TabSheet5(Named<app::SearchPage>(window, "TabSheet5")),
      SalesList(*TabSheet2),
      History(*TabSheet3),
      Report(*TabSheet4),
      Search(*TabSheet5),
      window_(&window) {}

}  // namespace testing_support
