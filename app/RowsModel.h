#pragma once
// Read-only tables of texts for the lists of the second and third page: the rows are converted
// from Big5 once, when they are set; a proxy over them filters on any column and sorts numbers
// as numbers.
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <string>
#include <vector>

namespace app {

class RowsModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Titles and rows as Big5 bytes; every row has one text per title.
  void SetRows(const std::vector<std::string>& titles,
               const std::vector<std::vector<std::string>>& rows);
  void Clear();
  // Rows added after the last, as they come.
  void AppendRows(const std::vector<std::vector<std::string>>& rows);
  // One row's texts replaced.
  void SetRow(int row, const std::vector<std::string>& texts);
  // A column added after the last, empty in every row (and in rows added later without its
  // text); its place.
  int AddColumn(const std::string& title);
  // The column of that title, or -1.
  int ColumnOf(const std::string& title) const;
  // One cell's text replaced.
  void SetText(int row, int column, const std::string& text);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList titles_;
  std::vector<QStringList> rows_;
};

// Keeps the rows that contain the filter text in any column (regardless of case) and sorts a
// column by number where both texts are numbers, else by text. A key, when set, keeps besides
// only the rows whose key column holds exactly the key's text.
class ListFilter final : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit ListFilter(QObject* parent);

  // An empty text: no key.
  void SetKey(int column, const QString& text);
  const QString& Key() const { return key_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  int keyColumn_ = 0;
  QString key_;
};

}  // namespace app
