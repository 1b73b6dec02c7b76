#pragma once
// The fourth page: the corrections of a period of change dates, read from both history tables of
// the central database, in three tabs: every correction, a summary per member (members attached
// to more sales than REPORT_MEMBER_LIMIT of morlan.ini, or credited twice for a sale, are marked
// and come first) and a summary per business number. Typing filters the tab shown, the titles
// sort it, Enter or a double click loads a correction's sale or shows the corrections of a member
// or business number, and the export button writes the tab as shown to a CSV file or an Excel
// workbook, the kind chosen in the save dialog.
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

#include "app/PageHost.h"
#include "app/RowsModel.h"
#include "desk/CorrectionReport.h"
#include "desk/SaleDesk.h"

namespace app {

// The sales a member may be attached to in a period without being marked: REPORT_MEMBER_LIMIT of
// morlan.ini, the default 3 when it is missing, not a number, or 0 or below.
int ReportMemberLimit(const std::string& morlanIniPath);

class ReportPage final : public QWidget {
  Q_OBJECT
 public:
  // Adds itself to the window's pages.
  ReportPage(desk::SaleDesk& desk, IPageHost& window);

  // The tabs of PageControl2.
  enum Tab { kCorrectionsTab, kMembersTab, kBusinessNumbersTab };

  // The kinds of file the export writes, in the order the save dialog offers them.
  enum ExportKind { kCsv, kXlsx };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Checks the period and reads its corrections; a bad period is told and nothing is read.
  void Run();
  // Enter or double click on the current row of the tab shown.
  void ChooseRow();
  // Asks for a file name and its kind and writes the tab shown to it.
  void Export();

  struct Table {
    QTableView* Grid = nullptr;
    RowsModel* Rows = nullptr;
    ListFilter* Filter = nullptr;
    QString FilterText;              // typed while the tab was shown
    std::vector<int> NumberColumns;  // exported as numbers; the other columns as texts
  };

  void AddTable(Tab tab, std::vector<int> numberColumns);
  Table& Shown() { return tables_[PageControl2->currentIndex()]; }
  void Fill(const desk::CorrectionReport& report);
  void ShowCorrectionsOf(int column, const QString& key);
  void ClearKey();
  void TabChanged();
  void FilterChanged(const QString& text);
  void SelectFirstRow();
  void ShowState(const QString& text);
  void Write(const std::string& path, ExportKind kind);
  std::string DefaultFileName() const;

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

  desk::SaleDesk& desk_;
  IPageHost& window_;
  Table tables_[3];
  db::catalogue::ChangePeriod shownPeriod_;
  QString summary_;
};

}  // namespace app
