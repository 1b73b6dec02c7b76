#include "bench/BareSoci.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace bench {
namespace {

std::string CellText(const soci::row& row, std::size_t column) {
  if (row.get_indicator(column) == soci::i_null) return {};
  switch (row.get_properties(column).get_data_type()) {
    case soci::dt_string:
      return row.get<std::string>(column);
    case soci::dt_integer:
      return std::to_string(row.get<int>(column));
    case soci::dt_long_long:
      return std::to_string(row.get<long long>(column));
    case soci::dt_unsigned_long_long:
      return std::to_string(row.get<unsigned long long>(column));
    case soci::dt_double: {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", row.get<double>(column));
      return text;
    }
    case soci::dt_date: {
      std::tm time = row.get<std::tm>(column);
      char text[32];
      std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &time);
      return text;
    }
    default:
      throw std::runtime_error("unexpected column type of " +
                               row.get_properties(column).get_name());
  }
}

}  // namespace

// The connection string the Firebird driver forms from Database, User_Name and Password.
std::string ConnectString(const std::string& database, const std::string& user,
                          const std::string& password) {
  return "service=\"" + database + "\" user=\"" + user + "\" password=\"" + password + "\" ";
}

const std::string& TextRows::Value(std::size_t row, const std::string& name) const {
  for (std::size_t column = 0; column < Names.size(); ++column)
    if (Names[column] == name) return Rows.at(row).at(column);
  throw std::runtime_error("no column " + name);
}

// Runs a catalogue statement (text parameters bound by name) and fetches every row as text.
TextRows FetchAll(soci::session& sql, const db::TStatement& statement) {
  soci::row row;
  soci::statement cursor(sql);
  cursor.exchange(soci::into(row));
  for (const db::TParam& param : statement.Params)
    cursor.exchange(soci::use(std::get<std::string>(param.Value), param.Name));
  cursor.alloc();
  cursor.prepare(statement.Sql);
  cursor.define_and_bind();
  TextRows result;
  for (bool more = cursor.execute(true); more; more = cursor.fetch()) {
    if (result.Names.empty())
      for (std::size_t column = 0; column < row.size(); ++column)
        result.Names.push_back(row.get_properties(column).get_name());
    std::vector<std::string>& texts = result.Rows.emplace_back();
    for (std::size_t column = 0; column < row.size(); ++column)
      texts.push_back(CellText(row, column));
  }
  return result;
}

}  // namespace bench
