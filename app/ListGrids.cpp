/*
 * Sets up the table views of the list pages; the row height and the sorting are separate calls a
 * page can add.
 */
#include "app/ListGrids.h"

#include <QEvent>
#include <QHeaderView>

namespace app {
namespace {

// Sets the rows of a list one line high whenever its font changes.
class OneLineRows final : public QObject {
 public:
  explicit OneLineRows(QTableView& grid) : QObject(&grid), grid_(grid) { Fit(); }

 protected:
  // Returns false so that the grid still handles the font change itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &grid_ && event->type() == QEvent::FontChange) Fit();
    return false;
  }

 private:
  void Fit() {
    QHeaderView& rows = *grid_.verticalHeader();
    // The line and the cell's margins above and below it.
    const int height = grid_.fontMetrics().height() + 6;
    // A row cannot go below the header's minimum, so both sizes are set.
    rows.setMinimumSectionSize(height);
    rows.setDefaultSectionSize(height);
  }

  QTableView& grid_;
};

}  // namespace

QTableView* MakeListGrid(QWidget* parent, const char* name, QAbstractItemModel* model,
                         QAbstractItemView::SelectionMode selection) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(name);
  grid->setModel(model);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(selection);
  grid->verticalHeader()->hide();
  return grid;
}

void KeepRowsOneLine(QTableView& grid) {
  grid.setWordWrap(false);
  grid.installEventFilter(new OneLineRows(grid));
}

void SortByTitles(QTableView& grid) {
  // Switching sorting on sorts at once by the column under the indicator. Clearing the indicator
  // first keeps the rows as they came.
  grid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  grid.setSortingEnabled(true);
}

}  // namespace app
