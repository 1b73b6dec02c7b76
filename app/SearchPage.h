#pragma once
// The page beside the day's sales: one day searched over every terminal of Mch_Item (or the
// ones typed), for an invoice number, card, business number, sale number or amount. The
// terminals are searched in the background, several at once, each on an attachment of its own;
// the sales found appear as they come, each terminal has a status row, and Escape or the stop
// button ends the search at once, keeping what was found. Enter or a double click on a sale
// loads it through the query command.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/PageHost.h"
#include "app/RowsModel.h"
#include "desk/SaleDesk.h"
#include "desk/TerminalSearch.h"

namespace app {

class SearchPage final : public QWidget {
  Q_OBJECT
 public:
  // Adds itself to the window's pages.
  SearchPage(desk::SaleDesk& desk, IPageHost& window);
  ~SearchPage() override;

  QLabel* Label14;
  QLineEdit* Ed_Terminals;
  QLabel* Label15;
  QLineEdit* Ed_SearchText;
  QToolButton* SpeedButton11;  // search
  QToolButton* SpeedButton12;  // stop
  QProgressBar* ProgressBar_Search;
  QLabel* Label_SearchState;
  QTableView* Grid_Found;
  RowsModel* DS_Found;
  ListFilter* Filter_Found;
  QTableView* Grid_Terminals;
  RowsModel* DS_Terminals;

  // Searches the day of MaskEdit1 over the terminals of Ed_Terminals for Ed_SearchText.
  void Search();
  // Stops the running search at once; what was found stays.
  void StopSearch();
  bool Searching() const { return search_ != nullptr && !finished_; }
  // Loads the sale of the current row of the results through the query command.
  void ChooseSale();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Observer;

  void TerminalsListed(const std::vector<desk::TerminalStatus>& terminals);
  void StatusChanged(std::size_t index, const desk::TerminalStatus& status);
  void SalesFound(const std::string& mchNo, const db::RowSet& sales);
  void Finished(const std::string& error);
  void ShowProgress();
  desk::SearchSettings Settings() const;
  // The search that ran before is let go once its workers have ended.
  void RetireSearch();

  desk::SaleDesk& desk_;
  IPageHost& window_;
  std::unique_ptr<Observer> observer_;
  std::unique_ptr<desk::TerminalSearch> search_;
  std::vector<std::unique_ptr<desk::TerminalSearch>> retired_;
  std::vector<desk::TerminalStatus> statuses_;
  std::string searchedDate_;
  std::size_t found_ = 0;
  bool finished_ = true;
  bool stopped_ = false;
  unsigned generation_ = 0;
};

}  // namespace app
