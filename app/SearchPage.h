#pragma once
// The page beside the day's sales: one day searched over every terminal of Mch_Item (or the
// ones typed), for an invoice number, card, business number, sale number or amount. The
// terminals are searched in the background, several at once, each on an attachment of its own;
// the sales found appear as they come, each terminal has a status row, and Escape or the stop
// button ends the search at once, keeping what was found. The search is over for the operator
// once every terminal has ended (a new one may start at once, while the last connections still
// close); a stopped search tells how many terminals were searched and how many were not. Enter
// or a double click on a sale loads it through the query command.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/MemberBatchPanel.h"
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

  // From the start until every terminal has ended (or the terminals could not be listed).
  bool Searching() const { return search_ != nullptr && !finished_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Observer;

  // Searches the day of MaskEdit1 over the terminals of Ed_Terminals for Ed_SearchText.
  void Search();
  // Stops the running search at once; what was found stays.
  void StopSearch();
  // Loads the sale of the current row of the results through the query command.
  void ChooseSale();

  void TerminalsListed(const std::vector<desk::TerminalStatus>& terminals);
  void StatusChanged(std::size_t index, const desk::TerminalStatus& status);
  void SalesFound(const std::string& mchNo, const db::RowSet& sales);
  void Finished(const std::string& error);
  void ShowProgress();
  void ShowTerminalDetail();
  void EndIfEveryTerminalEnded();
  // The search that ran before is cancelled (no message of it follows) and let go once its
  // workers have ended.
  void RetireSearch();

  QLabel* Label_SearchTerminals;
  QLineEdit* Ed_Terminals;
  QLabel* Label_SearchText;
  QLineEdit* Ed_SearchText;
  QToolButton* Button_Search;
  QToolButton* Button_StopSearch;
  QProgressBar* ProgressBar_Search;
  QLabel* Label_SearchState;
  QTableView* Grid_Found;
  RowsModel* DS_Found;
  ListFilter* Filter_Found;
  QTableView* Grid_Terminals;
  RowsModel* DS_Terminals;
  QLabel* Label_TerminalDetail;   // the current status row, its reason whole
  MemberBatchPanel* Batch_Found;  // a member card onto the chosen sales found

  desk::SaleDesk& desk_;
  IPageHost& window_;
  std::unique_ptr<Observer> observer_;
  std::unique_ptr<desk::TerminalSearch> search_;
  std::vector<std::unique_ptr<desk::TerminalSearch>> retired_;
  std::vector<desk::TerminalStatus> statuses_;
  std::string searchedDate_;
  std::size_t found_ = 0;
  bool listed_ = false;
  bool finished_ = true;
  bool stopped_ = false;
  unsigned generation_ = 0;
};

}  // namespace app
