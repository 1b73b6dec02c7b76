#include "db/FirebirdDriver.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

namespace db {
namespace {

// A driver message with every occurrence of the password masked: the client library and
// SOCI may quote parts of the connection string in their messages.
std::string Masked(std::string message, const std::string& password) {
  if (password.empty()) return message;
  for (auto at = message.find(password); at != std::string::npos;
       at = message.find(password, at))
    message.replace(at, password.size(), "********");
  return message;
}

// One key="value" item of SOCI's Firebird connection string. That string cannot carry a
// double quote inside a quoted value, so such a value is refused (without showing it).
std::string ConnectItem(const char* key, const char* paramName, const std::string& value) {
  if (value.find('"') != std::string::npos)
    throw EDatabaseError(std::string(paramName) +
                         ": a double quote cannot be passed to the Firebird client");
  return std::string(key) + "=\"" + value + "\" ";
}

std::string DateTimeText(const std::tm& time) {
  char text[64];
  if (time.tm_hour == 0 && time.tm_min == 0 && time.tm_sec == 0)
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday);
  else
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return text;
}

TFieldType FieldTypeOf(soci::data_type type) {
  switch (type) {
    case soci::dt_string:
      return TFieldType::String;
    case soci::dt_integer:
    case soci::dt_long_long:
    case soci::dt_unsigned_long_long:
      return TFieldType::Integer;
    case soci::dt_double:
      return TFieldType::Float;
    case soci::dt_date:
      return TFieldType::DateTime;
    default:
      return TFieldType::Other;
  }
}

template <typename Whole>
TCell WholeCell(Whole value) {
  return TCell{false, std::to_string(value), static_cast<double>(value)};
}

TCell CellOf(const soci::row& row, std::size_t column) {
  if (row.get_indicator(column) == soci::i_null) return TCell{};
  const soci::column_properties& properties = row.get_properties(column);
  switch (properties.get_data_type()) {
    case soci::dt_string:
      return TCell{false, row.get<std::string>(column), 0};
    case soci::dt_integer:
      return WholeCell(row.get<int>(column));
    case soci::dt_long_long:
      return WholeCell(row.get<long long>(column));
    case soci::dt_unsigned_long_long:
      return WholeCell(row.get<unsigned long long>(column));
    case soci::dt_double: {
      double value = row.get<double>(column);
      return TCell{false, FloatText(value), value};
    }
    case soci::dt_date:
      return TCell{false, DateTimeText(row.get<std::tm>(column)), 0};
    default:
      throw EDatabaseError("column " + properties.get_name() + " has a type that cannot be read");
  }
}

// Binds every parameter by its name (":NAME" in the statement). The values stay owned by the
// statement description, which outlives the SOCI statement.
void BindParams(soci::details::prepare_temp_type& prepared, const std::vector<TParam>& params) {
  for (const TParam& param : params) {
    if (const auto* text = std::get_if<std::string>(&param.Value))
      prepared, soci::use(*text, param.Name);
    else
      prepared, soci::use(std::get<double>(param.Value), param.Name);
  }
}

class FirebirdSession : public ISqlSession {
 public:
  explicit FirebirdSession(const TParamList& params) : password_(params.Value("Password")) {
    std::string connect = ConnectItem("service", "Database", params.Value("Database"));
    if (params.Has("User_Name")) connect += ConnectItem("user", "User_Name", params.Value("User_Name"));
    if (params.Has("Password")) connect += ConnectItem("password", "Password", password_);
    Guarded([&] {
      sql_.open(soci::firebird, connect);
      return 0;
    });
  }

  TRowSet Query(const TStatement& statement) override {
    return Committed([&] {
      soci::row row;
      soci::details::prepare_temp_type prepared = sql_.prepare << statement.Sql;
      prepared, soci::into(row);
      BindParams(prepared, statement.Params);
      soci::statement cursor(prepared);
      TRowSet result;
      cursor.execute();
      bool described = false;
      while (cursor.fetch()) {
        if (!described) result.Fields = FieldsOf(row);
        described = true;
        std::vector<TCell>& cells = result.Rows.emplace_back();
        for (std::size_t column = 0; column < row.size(); ++column)
          cells.push_back(CellOf(row, column));
      }
      if (!described) result.Fields = FieldsOf(row);
      return result;
    });
  }

  bool Connected() override { return sql_.is_connected(); }

  unsigned int* Attachment() {
    return &static_cast<soci::firebird_session_backend*>(sql_.get_backend())->dbhp_;
  }

  long long Execute(const TStatement& statement) override {
    return Committed([&] {
      soci::details::prepare_temp_type prepared = sql_.prepare << statement.Sql;
      BindParams(prepared, statement.Params);
      soci::statement command(prepared);
      command.execute(true);
      return AffectedRows(command);
    });
  }

 private:
  static std::vector<TFieldDef> FieldsOf(const soci::row& row) {
    std::vector<TFieldDef> fields;
    for (std::size_t column = 0; column < row.size(); ++column) {
      const soci::column_properties& properties = row.get_properties(column);
      fields.push_back({properties.get_name(), FieldTypeOf(properties.get_data_type())});
    }
    return fields;
  }

  // Statements without row counts (definitions such as CREATE TRIGGER) changed no rows.
  static long long AffectedRows(soci::statement& command) {
    try {
      return command.get_affected_rows();
    } catch (const soci::soci_error&) {
      return 0;
    }
  }

  // Runs the work and turns every error into EDatabaseError with the password masked.
  template <typename Work>
  auto Guarded(Work&& work) -> decltype(work()) {
    try {
      return work();
    } catch (const std::exception& error) {
      throw EDatabaseError(Masked(error.what(), password_));
    }
  }

  // SOCI's Firebird backend starts a transaction (a snapshot) with the first statement and
  // keeps it until told to commit, so each statement is committed right after it ran; a failed
  // one is rolled back, so the next statement starts afresh.
  template <typename Work>
  auto Committed(Work&& work) -> decltype(work()) {
    return Guarded([&] {
      try {
        auto result = work();
        sql_.commit();
        return result;
      } catch (...) {
        RollBackQuietly();
        throw;
      }
    });
  }

  void RollBackQuietly() noexcept {
    try {
      sql_.rollback();
    } catch (...) {
      // The statement's own error is the one to report.
    }
  }

  std::string password_;
  soci::session sql_;
};

}  // namespace

std::unique_ptr<ISqlSession> FirebirdDriver::Connect(const TParamList& params) {
  return std::make_unique<FirebirdSession>(params);
}

unsigned int* FirebirdAttachment(ISqlSession& session) {
  auto* firebird = dynamic_cast<FirebirdSession*>(&session);
  if (!firebird) throw EDatabaseError("the session is not one of the Firebird driver");
  return firebird->Attachment();
}

}  // namespace db
