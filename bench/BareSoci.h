#pragma once
// The floor of the benchmarks: statements of the catalogue run bare through SOCI, every row
// fetched as text.
#include <soci/soci.h>

#include <string>
#include <vector>

#include "db/Sql.h"

namespace bench {

// The connection string the Firebird driver forms from Database, User_Name and Password.
std::string ConnectString(const std::string& database, const std::string& user,
                          const std::string& password);

struct TextRows {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;

  const std::string& Value(std::size_t row, const std::string& name) const;
};

// Runs a catalogue statement (text parameters bound by name) and fetches every row as text.
TextRows FetchAll(soci::session& sql, const db::TStatement& statement);

}  // namespace bench
