#pragma once
// Each page's controls as a test or a benchmark reaches them: found in the page by their object
// names, as WindowControls finds the window's. Each struct throws when its page has no control
// of one of the names and types.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "app/HistoryPage.h"
#include "app/MemberBatchPanel.h"
#include "app/ReportPage.h"
#include "app/RowsModel.h"
#include "app/SalesListPage.h"
#include "app/SearchPage.h"

namespace testing_support {

// A member batch panel's controls, each named by its name, "_" and the panel's name.
class BatchControls {
 public:
  explicit BatchControls(app::MemberBatchPanel& panel);

  app::MemberBatchPanel& Panel() const { return *panel_; }

  QLabel* Label_BatchCard;
  QLineEdit* Ed_BatchCard;
  QLabel* Label_BatchMember;
  QToolButton* Button_BatchMember;
  QToolButton* Button_BatchStop;
  QLabel* Label_BatchState;

 private:
  app::MemberBatchPanel* panel_;
};

class SalesListControls {
 public:
  explicit SalesListControls(app::SalesListPage& page);

  QLabel* Label_ListFilter;
  QLineEdit* Ed_Filter;
  QToolButton* Button_ListDay;
  QLabel* Label_ListState;
  QTableView* Grid_Sales;
  app::RowsModel* DS_Sales;
  BatchControls Batch_Sales;
};

class HistoryControls {
 public:
  explicit HistoryControls(app::HistoryPage& page);

  QLabel* Label_HistoryState;
  QTableView* Grid_History;
};

class ReportPageControls {
 public:
  explicit ReportPageControls(app::ReportPage& page);

  QLabel* Label_ReportFrom;
  QLineEdit* Ed_ReportFrom;
  QLabel* Label_ReportTo;
  QLineEdit* Ed_ReportTo;
  QToolButton* Button_ReportRun;
  QLabel* Label_ReportFilter;
  QLineEdit* Ed_ReportFilter;
  QToolButton* Button_ReportExport;
  QLabel* Label_ReportState;
  QTabWidget* PageControl2;

  // The list of a tab of PageControl2.
  QTableView* Grid(app::ReportPage::Tab tab) const { return grids_[tab]; }

 private:
  QTableView* grids_[3];
};

class SearchPageControls {
 public:
  explicit SearchPageControls(app::SearchPage& page);

  QLabel* Label_SearchTerminals;
  QLineEdit* Ed_Terminals;
  QLabel* Label_SearchText;
  QLineEdit* Ed_SearchText;
  QToolButton* Button_Search;
  QToolButton* Button_StopSearch;
  QProgressBar* ProgressBar_Search;
  QLabel* Label_SearchState;
  QSplitter* Splitter_SearchLists;
  QTableView* Grid_Found;
  QTableView* Grid_Terminals;
  app::RowsModel* DS_Terminals;
  QLabel* Label_TerminalDetail;
  BatchControls Batch_Found;
};

}  // namespace testing_support
