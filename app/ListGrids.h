#pragma once
// The read-only lists of the pages: whole rows selected, no row numbers; on the search and report
// pages each row one text line high in the font the list is shown with (also after the font
// changes); a title click sorts where the list allows it. A cell's whole text is its tool tip
// (RowsModel).
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QTableView>

namespace app {

// A read-only list named `name` over `model`: whole rows, chosen as `selection` says, no row
// numbers.
QTableView* MakeListGrid(
    QWidget* parent, const char* name, QAbstractItemModel* model,
    QAbstractItemView::SelectionMode selection = QAbstractItemView::SingleSelection);
// Rows one text line high, the texts not wrapped.
void KeepRowsOneLine(QTableView& grid);
// The rows stay in the order they come until a title click sorts by its column.
void SortByTitles(QTableView& grid);

}  // namespace app
