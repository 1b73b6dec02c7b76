/*
 * Joins a client data set and a Qt table view in both directions. Notifications from the data set
 * make the model reset or repaint and then emit CurrentRowChanged, which moves the grid's current
 * cell. A click goes the other way, through SetRecNo. Record numbers start at 1 and rows at 0, so
 * each crossing adds or subtracts one.
 */
#include "app/DBGrid.h"

#include <QHeaderView>
#include <QSize>

#include "app/QtBig5.h"

namespace app {

DataSetModel::DataSetModel(db::TClientDataSet& dataSet) : dataSet_(dataSet) {
  dataSet_.AddObserver(this);
}

DataSetModel::~DataSetModel() { dataSet_.RemoveObserver(this); }

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
  return app::big5::ToQString(dataSet_.Cell(index.row(), index.column()).Text);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The row header is the grid's narrow indicator column; its size is fixed, so the view does
  // not measure every row label again each time the data set is opened.
  if (orientation == Qt::Vertical)
    return role == Qt::SizeHintRole ? QSize(kIndicatorWidth, kRowHeight) : QVariant();
  if (role != Qt::DisplayRole) return {};
  return section >= 0 && section < static_cast<int>(titles_.size()) ? titles_[section] : QVariant();
}

void DataSetModel::SetTitle(int column, const std::string& title) {
  // With no data set open titles_ is empty, so a title set then is ignored; set titles after
  // opening.
  if (column < 0 || column >= static_cast<int>(titles_.size())) return;
  titles_[column] = app::big5::ToQString(title);
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void DataSetModel::DataSetChanged(const db::TClientDataSet& dataSet) {
  // The row count and titles may change only between beginResetModel and endResetModel, or the
  // view would work with stale indexes. A closed data set leaves no rows and no columns.
  beginResetModel();
  titles_.clear();
  rows_ = 0;
  if (dataSet.Active()) {
    for (const db::TFieldDef& field : dataSet.FieldDefs())
      titles_.push_back(app::big5::ToQString(field.Name));
    rows_ = dataSet.RecordCount();
  }
  endResetModel();
  // Emitted after the reset, because resetting clears the view's current index. A RecNo of 0
  // becomes row -1, which ShowCurrentRow ignores.
  emit CurrentRowChanged(dataSet.RecNo() - 1);
}

void DataSetModel::DataSetRefreshed(const db::TClientDataSet& dataSet) {
  if (rows_ > 0 && !titles_.empty())
    emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(titles_.size()) - 1));
  emit CurrentRowChanged(dataSet.RecNo() - 1);
}

void DataSetModel::CurrentChanged(const db::TClientDataSet& dataSet) {
  emit CurrentRowChanged(dataSet.RecNo() - 1);
}

TDBGrid::TDBGrid(DataSetModel* dataSource, db::TClientDataSet& dataSet, QWidget* parent)
    : QTableView(parent), dataSet_(dataSet), model_(dataSource) {
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  verticalHeader()->setDefaultSectionSize(DataSetModel::kRowHeight);
  connect(model_, &DataSetModel::CurrentRowChanged, this, &TDBGrid::ShowCurrentRow);
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (!dataSet_.Active()) return;
    dataSet_.SetRecNo(index.row() + 1);
    emit CellClick(index.column());
  });
}

void TDBGrid::ShowCurrentRow(int row) {
  if (row < 0) return;
  QModelIndex current = currentIndex();
  // Only the row follows the data set; the operator's column is kept, or column 0 if no cell was
  // current.
  int column = current.isValid() ? current.column() : 0;
  setCurrentIndex(model_->index(row, column));
}

}  // namespace app
