#pragma once
// Client data sets filled with given rows, without a database: a driver whose every query
// answers with the same rows stands behind the usual connection and provider, so the data set
// opens, closes and reopens as it does over a real database.
#include <memory>
#include <string>
#include <vector>

#include "db/DataSet.h"
#include "db/Sql.h"
#include "db/SqlConnection.h"

namespace testing_support {

struct StaticField {
  std::string Name;
  db::TFieldType Type = db::TFieldType::String;
};

// Rows given as the texts the data layer shows (Big5 bytes for texts); numeric fields get
// their number from the text. Every value is non-null.
db::RowSet MakeRowSet(const std::vector<StaticField>& fields,
                      const std::vector<std::vector<std::string>>& rows);

class StaticDataSet {
 public:
  // Opens the data set on the given rows.
  StaticDataSet(const std::string& name, db::RowSet rows);

  db::TClientDataSet& DataSet() { return dataSet_; }
  // Statements the data set ran through its provider.
  const std::vector<db::Statement>& Statements() const;

 private:
  class Driver;
  std::shared_ptr<Driver> driver_;
  db::TSQLConnection connection_;
  db::TDataSetProvider provider_;
  db::TClientDataSet dataSet_;
};

}  // namespace testing_support
