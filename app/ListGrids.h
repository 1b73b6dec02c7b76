#pragma once
// The read-only lists of the search and report pages: whole rows selected one at a time, no row
// numbers, each row one text line high in the font the list is shown with (also after the font
// changes), a cell's whole text as its tool tip.
#include <QAbstractItemModel>
#include <QTableView>

namespace app {

QTableView* MakeListGrid(QWidget* parent, const char* name, QAbstractItemModel* model);

}  // namespace app
