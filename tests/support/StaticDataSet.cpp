#include "tests/support/StaticDataSet.h"

#include <cstdlib>

namespace testing_support {

class StaticDataSet::Driver final : public db::ISqlDriver {
 public:
  explicit Driver(db::TRowSet rows) : rows_(std::move(rows)) {}

  std::unique_ptr<db::ISqlSession> Connect(const db::TParamList&) override {
    return std::make_unique<Session>(*this);
  }

  const std::vector<db::TStatement>& Statements() const { return statements_; }

 private:
  class Session final : public db::ISqlSession {
   public:
    explicit Session(Driver& driver) : driver_(driver) {}
    db::TRowSet Query(const db::TStatement& statement) override {
      driver_.statements_.push_back(statement);
      return driver_.rows_;
    }
    long long Execute(const db::TStatement& statement) override {
      throw db::EDatabaseError("static data takes no commands: " + statement.Sql);
    }

   private:
    Driver& driver_;
  };

  db::TRowSet rows_;
  std::vector<db::TStatement> statements_;
};

db::TRowSet MakeRowSet(const std::vector<StaticField>& fields,
                       const std::vector<std::vector<std::string>>& rows) {
  db::TRowSet set;
  for (const StaticField& field : fields) set.Fields.push_back({field.Name, field.Type});
  for (const std::vector<std::string>& texts : rows) {
    std::vector<db::TCell> row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      db::TCell cell;
      cell.IsNull = false;
      cell.Text = i < texts.size() ? texts[i] : std::string();
      if (fields[i].Type == db::TFieldType::Integer || fields[i].Type == db::TFieldType::Float)
        cell.Number = std::strtod(cell.Text.c_str(), nullptr);
      row.push_back(cell);
    }
    set.Rows.push_back(std::move(row));
  }
  return set;
}

StaticDataSet::StaticDataSet(const std::string& name, db::TRowSet rows)
    : driver_(std::make_shared<Driver>(std::move(rows))),
      connection_(name + "_Connection", driver_),
      provider_(connection_),
      dataSet_(name) {
  dataSet_.SetProvider(&provider_);
  dataSet_.SetCommandText({"SELECT * FROM " + name, {}});
  dataSet_.Open();
}

const std::vector<db::TStatement>& StaticDataSet::Statements() const {
  return driver_->Statements();
}

}  // namespace testing_support
