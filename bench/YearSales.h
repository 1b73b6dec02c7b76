#pragma once
// A terminal database with many days of sales for the benchmarks, made inside Firebird from the
// sample terminal database and kept under $VARNEL_RUN_DIR/bench, so later runs reuse it.
//
// Terminal 0001 sells 600 times a day from 113/01/01 on (sale numbers 00001 to 00600); every
// sale has 10 item lines on two invoices. The sample sales of 114/03 stay as they are.
#include <string>

namespace bench {

constexpr int kSalesPerDay = 600;
constexpr int kLinesPerSale = 10;
constexpr const char* kBenchTerminal = "0001";

// The database with `days` days of sales (made on first use; takes a while for a year).
std::string SalesDatabase(int days);

// The ROC date text (YYY/MM/DD) of a day of those sales, 0 being 113/01/01.
std::string SaleDay(int day);

// The plan Firebird chooses for a statement on a database, as isql shows it.
std::string PlanOf(const std::string& database, const std::string& sql);

// Runs a script with isql on a database of the local server and returns what isql printed.
std::string RunIsql(const std::string& database, const std::string& script);

// The folder where the generated databases are kept between runs.
std::string GeneratedDatabasesDir();

}  // namespace bench
