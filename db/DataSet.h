#pragma once
// In-memory client data sets: every row of a statement fetched through a provider and held until
// the data set is closed, also after the connection behind the provider has closed.
#include <optional>
#include <string>
#include <vector>

#include "db/Sql.h"
#include "db/SqlConnection.h"

namespace db {

// Hands a statement to a connection and returns all its rows.
class TDataSetProvider {
 public:
  explicit TDataSetProvider(TSQLConnection& connection) : connection_(connection) {}
  RowSet Fetch(const Statement& statement) { return connection_.Query(statement); }

 private:
  TSQLConnection& connection_;
};

// A read-only view of one value of the current row.
class TField {
 public:
  TField(const TFieldDef& def, const Cell* cell) : def_(def), cell_(cell) {}
  bool IsNull() const { return !cell_ || cell_->IsNull; }
  // The value's text form; the empty text for null.
  const std::string& AsString() const;
  // The value's text form, or none for null.
  std::optional<std::string> Value() const;
  // The value as a variant converted to a floating-point number: a number as it is, a text
  // that reads as a number, and otherwise (null included) an error.
  double AsVariantFloat() const;

 private:
  const TFieldDef& def_;
  const Cell* cell_;
};

// Conversion errors of variant values.
class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TClientDataSet;

// Controls bound to a data set (the grids) learn of its changes through this interface.
class IDataSetObserver {
 public:
  virtual ~IDataSetObserver() = default;
  // Opened, closed or reloaded: the fields may differ, rebuild everything.
  virtual void DataSetChanged(const TClientDataSet& dataSet) = 0;
  // Display resumed: the same fields and rows, show them again.
  virtual void DataSetRefreshed(const TClientDataSet& dataSet) = 0;
  // Another row became current.
  virtual void CurrentChanged(const TClientDataSet& dataSet) = 0;
};

struct TBookmark {
  int Row = -1;
};

class TClientDataSet {
 public:
  explicit TClientDataSet(std::string name) : name_(std::move(name)) {}
  virtual ~TClientDataSet() = default;
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  const std::string& Name() const { return name_; }
  void SetProvider(TDataSetProvider* provider) { provider_ = provider; }

  // The statement that Open runs; it is kept, so closing and opening again fetches anew.
  void SetCommandText(Statement statement) { command_ = std::move(statement); }
  const Statement& CommandText() const { return command_; }

  void Open();
  void Close();
  bool Active() const { return active_; }

  int RecordCount() const;
  void First();
  void Next();
  bool Eof() const;
  // 1-based number of the current row; 0 when there is none.
  int RecNo() const;
  void SetRecNo(int recNo);

  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.Row = -1; }

  // Fields by name without regard to case; an unknown name is an error.
  TField FieldByName(const std::string& name) const;
  // The position of a field among FieldDefs, by name as FieldByName finds it.
  int FieldIndex(const std::string& name) const;
  const std::vector<TFieldDef>& FieldDefs() const { return data_.Fields; }
  const db::Cell& Cell(int row, int column) const { return data_.Rows.at(row).at(column); }

  void DisableControls() { ++disabled_; }
  void EnableControls();

  void AddObserver(IDataSetObserver* observer) { observers_.push_back(observer); }
  void RemoveObserver(IDataSetObserver* observer);

 private:
  void CheckActive() const;
  void NotifyChanged();
  void NotifyCurrent();

  std::string name_;
  TDataSetProvider* provider_ = nullptr;
  Statement command_;
  RowSet data_;
  bool active_ = false;
  int current_ = -1;
  bool eof_ = true;
  int disabled_ = 0;
  bool changedWhileDisabled_ = false;
  std::vector<IDataSetObserver*> observers_;
};

// A data set that reads straight from a connection, holding the rows of its last statement.
class TSQLDataSet final : public TClientDataSet {
 public:
  TSQLDataSet(std::string name, TSQLConnection& connection)
      : TClientDataSet(std::move(name)), connection_(connection), provider_(connection) {
    SetProvider(&provider_);
  }
  TSQLConnection& Connection() { return connection_; }

 private:
  TSQLConnection& connection_;
  TDataSetProvider provider_;
};

}  // namespace db
