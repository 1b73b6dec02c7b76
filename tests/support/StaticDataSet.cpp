/*
 * Runs a real client data set, provider and connection over a driver that answers every query with
 * the same stored rows. The driver's sessions log each statement before answering, and commands
 * throw instead. MakeRowSet turns plain texts into such rows, and StaticDataSet wires the parts
 * together and opens the data set at once.
 */
#include "tests/support/StaticDataSet.h"

#include <cstdlib>

namespace testing_support {

class StaticDataSet::Driver final : public db::ISqlDriver {
 public:
  explicit Driver(db::RowSet rows) : rows_(std::move(rows)) {}

  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList&) override {
    return std::make_unique<Session>(*this);
  }

  const std::vector<db::Statement>& Statements() const { return statements_; }

 private:
  class Session final : public db::ISqlSession {
   public:
    // Sessions keep only a reference, so the driver must outlive them; log and rows belong to the
    // driver and are shared by all its sessions.
    explicit Session(Driver& driver) : driver_(driver) {}
    db::RowSet Query(const db::Statement& statement) override {
      driver_.statements_.push_back(statement);
      return driver_.rows_;
    }
    long long Execute(const db::Statement& statement) override {
      throw db::EDatabaseError("static data takes no commands: " + statement.Sql);
    }

   private:
    Driver& driver_;
  };

  db::RowSet rows_;
  std::vector<db::Statement> statements_;
};

db::RowSet MakeRowSet(const std::vector<StaticField>& fields,
                      const std::vector<std::vector<std::string>>& rows) {
  db::RowSet set;
  for (const StaticField& field : fields) set.Fields.push_back({field.Name, field.Type});
  for (const std::vector<std::string>& texts : rows) {
    std::vector<db::Cell> row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      db::Cell cell;
      cell.IsNull = false;
      // A row shorter than the field list is filled up with empty texts; surplus texts are
      // ignored.
      cell.Text = i < texts.size() ? texts[i] : std::string();
      // "12.50" gives 12.5; an empty or unreadable text gives 0.
      if (fields[i].Type == db::TFieldType::Integer || fields[i].Type == db::TFieldType::Float)
        cell.Number = std::strtod(cell.Text.c_str(), nullptr);
      row.push_back(cell);
    }
    set.Rows.push_back(std::move(row));
  }
  return set;
}

// Members are built in the order of their declaration, each from the one before, so that order
// must stay.
StaticDataSet::StaticDataSet(const std::string& name, db::RowSet rows)
    : driver_(std::make_shared<Driver>(std::move(rows))),
      connection_(name + "_Connection", driver_),
      provider_(connection_),
      dataSet_(name) {
  dataSet_.SetProvider(&provider_);
  // The text only shows up in Statements(); it does not affect which rows come back.
  dataSet_.SetCommandText({"SELECT * FROM " + name, {}});
  dataSet_.Open();
}

const std::vector<db::Statement>& StaticDataSet::Statements() const {
  return driver_->Statements();
}

}  // namespace testing_support
