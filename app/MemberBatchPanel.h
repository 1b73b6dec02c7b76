#pragma once
// One member card onto several sales of a list (the search's results, the day's list): the rows
// are chosen as in any list (a click chooses one row, Ctrl+click or Space adds or removes the
// current row, Shift with a click or the arrows extends from the last row chosen; the arrows
// alone move without changing the choice), the chosen rows are marked and counted on the button
// "會員補登 (N 筆)". The card is cleaned and looked up as Ed_Vip's Enter does; sales that already
// have a member are overwritten only on the operator's word. The batch runs in the background
// (desk::MemberBatch), each row showing its outcome in a column of its own, a progress count, a
// stop that ends after the sales under way, and a summary line at the end.
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/PageHost.h"
#include "app/RowsModel.h"
#include "desk/MemberBatch.h"
#include "desk/SaleDesk.h"

namespace app {

// What a sale's row shows of its outcome.
std::string BatchOutcomeText(const desk::BatchSaleOutcome& outcome);

class MemberBatchPanel final : public QWidget {
  Q_OBJECT
 public:
  // `rows` holds the list's rows, shown in `grid` through `view`. The panel is named `name`,
  // its controls by their names here followed by "_" and `name`.
  MemberBatchPanel(desk::SaleDesk& desk, IPageHost& window, QTableView& grid, RowsModel& rows,
                   QSortFilterProxyModel& view, const QString& name, QWidget* parent);
  // A batch still running is stopped and left to end on a thread of its own.
  ~MemberBatchPanel() override;

  // The sales of the list's rows, in the order of `rows` (every row replaced), or of rows added
  // after the last.
  void SetSales(std::vector<desk::ListedSale> sales);
  void AddSales(const std::vector<desk::ListedSale>& sales);

  bool Running() const { return batch_ != nullptr && !finished_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Observer;

  int ChosenCount() const;
  // Looks the card up as Ed_Vip's Enter does and shows the member's name; false (told) when no
  // member has it.
  bool LookUpCard();
  // Writes the card's member onto the chosen sales.
  void StartBatch();
  // No sale is taken any more; the ones under way end.
  void StopBatch();

  // The chosen rows of the view, in the order shown.
  std::vector<int> ChosenRows() const;
  void ShowChosen();
  void SaleChanged(std::size_t index, const desk::BatchSaleOutcome& outcome);
  void Finished(const desk::BatchEnd& end);
  void ShowProgress();
  int OutcomeColumn();
  void RetireBatch();

  QLabel* Label_BatchCard;
  QLineEdit* Ed_BatchCard;
  QLabel* Label_BatchMember;  // the member's name once the card was looked up
  QToolButton* Button_BatchMember;
  QToolButton* Button_BatchStop;
  QLabel* Label_BatchState;  // the progress count, then the summary

  desk::SaleDesk& desk_;
  IPageHost& window_;
  QTableView& grid_;
  RowsModel& rows_;
  QSortFilterProxyModel& view_;
  std::vector<desk::ListedSale> sales_;  // by source row
  std::shared_ptr<Observer> observer_;
  std::unique_ptr<desk::MemberBatch> batch_;
  std::vector<desk::ListedSale> batchSales_;
  std::vector<int> batchRows_;  // the source row of each sale of the batch
  std::vector<desk::BatchSaleOutcome> outcomes_;
  bool finished_ = true;
  unsigned generation_ = 0;
};

}  // namespace app
