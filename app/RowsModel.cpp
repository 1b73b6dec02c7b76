/*
 * Keeps a list's titles and rows as converted Qt texts and serves them to the views, with a proxy
 * that filters and sorts over them. Big5 is converted on the way in, so painting, filtering and
 * sorting read ready texts through data(). Changes of shape are bracketed by their begin and end
 * calls and changes of text emit dataChanged, so that the views and the proxy stay in step with
 * the rows.
 */
#include "app/RowsModel.h"

#include "app/QtBig5.h"

namespace app {

// The whole model is reset: a view loses its current row and selection, and columns made by
// AddColumn go with the old titles.
void RowsModel::SetRows(const std::vector<std::string>& titles,
                        const std::vector<std::vector<std::string>>& rows) {
  beginResetModel();
  titles_.clear();
  for (const std::string& title : titles) titles_.append(app::big5::ToQString(title));
  rows_.clear();
  rows_.reserve(rows.size());
  // A text equal to the one above it in its column is shared with it, not converted again
  // (dates, kinds and keys come in runs in ordered lists).
  const std::vector<std::string>* above = nullptr;
  for (const std::vector<std::string>& row : rows) {
    QStringList& texts = rows_.emplace_back();
    texts.reserve(static_cast<qsizetype>(row.size()));
    for (std::size_t column = 0; column < row.size(); ++column) {
      const bool sameAsAbove = above && column < above->size() && (*above)[column] == row[column];
      // The new row already stands at the end of rows_, so the row above it is at size() - 2.
      texts.append(sameAsAbove ? rows_[rows_.size() - 2][static_cast<qsizetype>(column)]
                               : app::big5::ToQString(row[column]));
    }
    above = &row;
  }
  endResetModel();
}

void RowsModel::Clear() { SetRows({}, {}); }

namespace {

QStringList Converted(const std::vector<std::string>& row) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(row.size()));
  for (const std::string& text : row) texts.append(app::big5::ToQString(text));
  return texts;
}

}  // namespace

void RowsModel::AppendRows(const std::vector<std::vector<std::string>>& rows) {
  // With no rows the last row would come before the first, a range beginInsertRows does not
  // accept. With 5 rows held and 2 added the range is 5 to 6.
  if (rows.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (const std::vector<std::string>& row : rows) {
    rows_.push_back(Converted(row));
    while (rows_.back().size() < titles_.size()) rows_.back().append(QString());
  }
  endInsertRows();
}

// Texts set in added columns are lost unless the new row brings them. A row out of range throws.
void RowsModel::SetRow(int row, const std::vector<std::string>& texts) {
  QStringList& cells = rows_.at(static_cast<std::size_t>(row));
  cells = Converted(texts);
  while (cells.size() < titles_.size()) cells.append(QString());
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int RowsModel::AddColumn(const std::string& title) {
  const int column = columnCount();
  beginInsertColumns({}, column, column);
  titles_.append(app::big5::ToQString(title));
  for (QStringList& texts : rows_) texts.append(QString());
  endInsertColumns();
  return column;
}

int RowsModel::ColumnOf(const std::string& title) const {
  return static_cast<int>(titles_.indexOf(app::big5::ToQString(title)));
}

void RowsModel::SetText(int row, int column, const std::string& text) {
  rows_.at(static_cast<std::size_t>(row))[column] = app::big5::ToQString(text);
  emit dataChanged(index(row, column), index(row, column));
}

int RowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  // The tool tip is the whole text, for a cell too narrow to show it.
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid()) return {};
  // value() gives an empty text for a column the row lacks, where [] would need it to exist.
  return rows_.at(static_cast<std::size_t>(index.row())).value(index.column());
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return titles_.value(section);
}

ListFilter::ListFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  setFilterKeyColumn(-1);
  setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void ListFilter::SetKey(int column, const QString& text) {
  keyColumn_ = column;
  key_ = text;
  // The base class knows nothing of the key, so it must be told to test the rows again.
  invalidateFilter();
}

bool ListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  // The key must match whole and in case: 12 does not let 123 through, though the typed filter
  // would.
  if (!key_.isEmpty() &&
      sourceModel()->index(sourceRow, keyColumn_, sourceParent).data().toString() != key_)
    return false;
  return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool ListFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QString a = left.data().toString();
  const QString b = right.data().toString();
  bool aIsNumber = false;
  bool bIsNumber = false;
  const double x = a.toDouble(&aIsNumber);
  const double y = b.toDouble(&bIsNumber);
  // So 9 comes before 10, which as texts would be the other way round. Equal numbers written
  // differently, as 01 and 1, fall through to the text order.
  if (aIsNumber && bIsNumber && x != y) return x < y;
  return a < b;
}

}  // namespace app
