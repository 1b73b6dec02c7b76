/*
 * Looks up a page's controls by type and object name once, when the struct is constructed, and
 * keeps plain pointers to them. A missing or renamed control therefore fails at construction with
 * its name in the message, not later as a null pointer in the middle of a test. The page keeps
 * ownership, so a struct must not be used after its page is gone.
 */
#include "tests/support/PageControls.h"

#include <stdexcept>
#include <string>

namespace testing_support {
namespace {

template <typename Control>
Control* Named(QObject& page, const QString& name) {
  // Searches the whole tree below the page, not just direct children. A control with the right
  // name but another type is not found either.
  auto* control = page.findChild<Control*>(name);
  if (!control)
    throw std::runtime_error(page.objectName().toStdString() + " has no control " +
                             name.toStdString());
  return control;
}

// For names written as literals; the batch panel builds its names as QString and uses the overload
// above directly.
template <typename Control>
Control* Named(QObject& page, const char* name) {
  return Named<Control>(page, QString::fromLatin1(name));
}

}  // namespace

// The panel's own name is the suffix, so for the panel Batch_Sales the card field is
// Ed_BatchCard_Batch_Sales. This keeps the controls of different panels apart, and the panel must
// have its object name before this runs.
BatchControls::BatchControls(app::MemberBatchPanel& panel)
    : Label_BatchCard(Named<QLabel>(panel, "Label_BatchCard_" + panel.objectName())),
      Ed_BatchCard(Named<QLineEdit>(panel, "Ed_BatchCard_" + panel.objectName())),
      Label_BatchMember(Named<QLabel>(panel, "Label_BatchMember_" + panel.objectName())),
      Button_BatchMember(Named<QToolButton>(panel, "Button_BatchMember_" + panel.objectName())),
      Button_BatchStop(Named<QToolButton>(panel, "Button_BatchStop_" + panel.objectName())),
      Label_BatchState(Named<QLabel>(panel, "Label_BatchState_" + panel.objectName())),
      panel_(&panel) {}

// DS_Sales is a model, not a widget, and is found only if it sits in the page's object tree. The
// panel is looked up first, then its controls within it.
SalesListControls::SalesListControls(app::SalesListPage& page)
    : Label_ListFilter(Named<QLabel>(page, "Label_ListFilter")),
      Ed_Filter(Named<QLineEdit>(page, "Ed_Filter")),
      Button_ListDay(Named<QToolButton>(page, "Button_ListDay")),
      Label_ListState(Named<QLabel>(page, "Label_ListState")),
      Grid_Sales(Named<QTableView>(page, "Grid_Sales")),
      DS_Sales(Named<app::RowsModel>(page, "DS_Sales")),
      Batch_Sales(*Named<app::MemberBatchPanel>(page, "Batch_Sales")) {}

HistoryControls::HistoryControls(app::HistoryPage& page)
    : Label_HistoryState(Named<QLabel>(page, "Label_HistoryState")),
      Grid_History(Named<QTableView>(page, "Grid_History")) {}

// Grid() indexes grids_ directly with the tab, so the three lists must stay in the order of the
// Tab values: corrections, members, bus numbers.
ReportPageControls::ReportPageControls(app::ReportPage& page)
    : Label_ReportFrom(Named<QLabel>(page, "Label_ReportFrom")),
      Ed_ReportFrom(Named<QLineEdit>(page, "Ed_ReportFrom")),
      Label_ReportTo(Named<QLabel>(page, "Label_ReportTo")),
      Ed_ReportTo(Named<QLineEdit>(page, "Ed_ReportTo")),
      Button_ReportRun(Named<QToolButton>(page, "Button_ReportRun")),
      Label_ReportFilter(Named<QLabel>(page, "Label_ReportFilter")),
      Ed_ReportFilter(Named<QLineEdit>(page, "Ed_ReportFilter")),
      Button_ReportExport(Named<QToolButton>(page, "Button_ReportExport")),
      Label_ReportState(Named<QLabel>(page, "Label_ReportState")),
      PageControl2(Named<QTabWidget>(page, "PageControl2")),
      grids_{Named<QTableView>(page, "Grid_ReportCorrections"),
             Named<QTableView>(page, "Grid_ReportMembers"),
             Named<QTableView>(page, "Grid_ReportBusNums")} {}

// Batch_Found is built as on the sales list, with names such as Label_BatchState_Batch_Found.
SearchPageControls::SearchPageControls(app::SearchPage& page)
    : Label_SearchTerminals(Named<QLabel>(page, "Label_SearchTerminals")),
      Ed_Terminals(Named<QLineEdit>(page, "Ed_Terminals")),
      Label_SearchText(Named<QLabel>(page, "Label_SearchText")),
      Ed_SearchText(Named<QLineEdit>(page, "Ed_SearchText")),
      Button_Search(Named<QToolButton>(page, "Button_Search")),
      Button_StopSearch(Named<QToolButton>(page, "Button_StopSearch")),
      ProgressBar_Search(Named<QProgressBar>(page, "ProgressBar_Search")),
      Label_SearchState(Named<QLabel>(page, "Label_SearchState")),
      Splitter_SearchLists(Named<QSplitter>(page, "Splitter_SearchLists")),
      Grid_Found(Named<QTableView>(page, "Grid_Found")),
      Grid_Terminals(Named<QTableView>(page, "Grid_Terminals")),
      DS_Terminals(Named<app::RowsModel>(page, "DS_Terminals")),
      Label_TerminalDetail(Named<QLabel>(page, "Label_TerminalDetail")),
      Batch_Found(*Named<app::MemberBatchPanel>(page, "Batch_Found")) {}

}  // namespace testing_support
