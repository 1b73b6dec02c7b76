#pragma once
// The second page: the sales of one day of one terminal, found without their numbers. F4 in the
// date, terminal or sale number field (or the page's button) reaches the terminal as the sale
// query does and lists the day; typing filters the list, the titles sort it, and Enter or a
// double click loads the chosen sale through the query command itself.
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

#include "app/MemberBatchPanel.h"
#include "app/PageHost.h"
#include "app/RowsModel.h"
#include "db/Sql.h"
#include "desk/MemberBatch.h"
#include "desk/SaleDesk.h"

namespace app {

class SalesListPage final : public QWidget {
  Q_OBJECT
 public:
  // Adds itself to the window's pages.
  SalesListPage(desk::SaleDesk& desk, IPageHost& window);

  // Reads the day through the terminal connection as it is and shows it in the list.
  void Load(const std::string& date, const std::string& terminal);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Lists the day of MaskEdit1 for the terminal of Ed_Mchno and shows the page.
  void ListDay();
  // Loads the sale of the list's current row as typing its number would, on the first page.
  void ChooseSale();

  void ShowState(const std::string& big5Text);
  void FilterChanged(const QString& text);
  void SelectFirstRow();
  // A correction of the loaded sale must go to the database it came from: when the list has
  // pointed the terminal connection at another database, the loaded sale is closed.
  void CloseSaleOfAnotherDatabase(const std::string& databaseBefore);

  QLabel* Label_ListFilter;
  QLineEdit* Ed_Filter;
  QToolButton* Button_ListDay;  // lists the day, as F4 does
  QLabel* Label_ListState;
  QTableView* Grid_Sales;
  RowsModel* DS_Sales;
  ListFilter* Filter_Sales;
  MemberBatchPanel* Batch_Sales;

  desk::SaleDesk& desk_;
  IPageHost& window_;
  std::string listedDate_;
  std::string listedTerminal_;
};

}  // namespace app
