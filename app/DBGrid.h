#pragma once
// A read-only grid over a client data set: one column per field, titled with the field's name,
// rebuilt each time the data set opens; the current row follows the data set.
#include <QAbstractTableModel>
#include <QTableView>

#include <string>
#include <vector>

#include "db/DataSet.h"

namespace app {

class DataSetModel final : public QAbstractTableModel, public db::IDataSetObserver {
  Q_OBJECT
 public:
  // The model takes no Qt parent: it observes the data set until it is destroyed, so whoever
  // owns the data set owns the model too and destroys it first.
  explicit DataSetModel(db::TClientDataSet& dataSet);
  ~DataSetModel() override;

  static constexpr int kRowHeight = 18;
  static constexpr int kIndicatorWidth = 11;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Column titles (Big5 bytes); reset to the field names whenever the data set opens.
  void SetTitle(int column, const std::string& title);

  void DataSetChanged(const db::TClientDataSet& dataSet) override;
  void DataSetRefreshed(const db::TClientDataSet& dataSet) override;
  void CurrentChanged(const db::TClientDataSet& dataSet) override;

 signals:
  void CurrentRowChanged(int row);

 private:
  db::TClientDataSet& dataSet_;
  int rows_ = 0;
  std::vector<QString> titles_;
};

class TDBGrid final : public QTableView {
  Q_OBJECT
 public:
  // The grid shows the data set of its data source.
  TDBGrid(DataSetModel* dataSource, db::TClientDataSet& dataSet, QWidget* parent);

 signals:
  // A cell was clicked; the data set is already on the clicked row.
  void CellClick(int column);

 private:
  void ShowCurrentRow(int row);

  db::TClientDataSet& dataSet_;
  DataSetModel* model_;
};

}  // namespace app
