/*
 * Builds terminal databases filled with generated sales and runs isql scripts on the local server.
 * A request first looks for a finished file whose name carries the number of days and a digest of
 * the generating SQL. If there is none, a copy of the sample database is filled month by month
 * through isql under a temporary name, then renamed. The rename comes last, so a file under the
 * final name is always a completely filled one. Fetching a statement's plan goes through the same
 * isql call.
 */
#include "bench/YearSales.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "db/ConnectionProfile.h"
#include "tests/support/FirebirdFixture.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

// An empty variable counts as unset, so the folder then falls back to "run" in the source tree.
std::string RunDir() {
  if (const char* dir = std::getenv("VARNEL_RUN_DIR"); dir && *dir) return dir;
  return std::string(VARNEL_SOURCE_DIR) + "/run";
}

// One statement per month keeps Firebird's undo log of a statement small.
const int kDaysPerStatement = 31;

// Inserts the sales of `count` days from day `first` on. Each day's header amount, time and
// card vary with the sale number; every fifth sale waits to be sent (empty TRN_CODE).
std::string GenerateDays(int first, int count) {
  // clang-format off
  return "EXECUTE BLOCK AS"
         " DECLARE DAY_DATE DATE; DECLARE N INTEGER = 0; DECLARE S INTEGER; DECLARE L INTEGER;"
         " DECLARE DAY_TEXT CHAR(9); DECLARE SALE CHAR(9); DECLARE INVOICE CHAR(10);"
         " BEGIN"
         "  DAY_DATE = DATE '2024-01-01' + " + std::to_string(first) + ";"
         "  WHILE (N < " + std::to_string(count) + ") DO BEGIN"
         "   DAY_TEXT = LPAD(EXTRACT(YEAR FROM DAY_DATE) - 1911, 3, '0') || '/' ||"
         "              LPAD(EXTRACT(MONTH FROM DAY_DATE), 2, '0') || '/' ||"
         "              LPAD(EXTRACT(DAY FROM DAY_DATE), 2, '0');"
         "   S = 1;"
         "   WHILE (S <= " + std::to_string(kSalesPerDay) + ") DO BEGIN"
         "    SALE = '" + kBenchTerminal + "' || LPAD(S, 5, '0');"
         "    INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO, CO_NO, CO_CODE, SAL_TIME, CST_NO,"
         "     SAL_AMT, CASH, TRN_CODE, I_POINT, INV3_SW, IC_CARD) VALUES (:DAY_TEXT, :SALE, '" +
         kBenchTerminal + "',"
         "     IIF(MOD(:S, 7) = 0, '12345675', NULL), 'N',"
         "     LPAD(8 + :S / 60, 2, '0') || ':' || LPAD(MOD(:S, 60), 2, '0') || ':00', '',"
         "     100 + MOD(:S * 37, 900), 1000, IIF(MOD(:S, 5) = 0, '', '1'), 100, '2',"
         "     IIF(MOD(:S, 3) = 0, '88' || LPAD(:S, 8, '0'), ''));"
         "    L = 1;"
         "    WHILE (L <= " + std::to_string(kLinesPerSale) + ") DO BEGIN"
         "     INVOICE = 'AB' || LPAD((N + " + std::to_string(first) + ") * 1200 + S * 2 +"
         "               IIF(L > 5, 1, 0), 8, '0');"
         "     INSERT INTO LOC_MAST (SAL_DATE, SAL_NO, SAL_SEQ, PDC_NO, CO_NAME, ORG_QTY,"
         "      ORG_PRICE, TEMPPRODID, V_CODE, TRN_CODE, POINT_YN, AMT, TAX_KIND, SAL_CODE,"
         "      TTT_AMT_N, TTT_AMT, DIS_AMT, DIS_PER, RDD_PRICE)"
         "      VALUES (:DAY_TEXT, :SALE, :L, DECODE(MOD(:L, 7), 0, '4710000000011', 1, '4710000000028',"
         "      2, '4710000000035', 3, '4710000000042', 4, '4710000000059', 5, '4710000000066',"
         "      '4710000000073'), :INVOICE, 1, 10 + :L, '', '', '1', 'Y', 10 + :L, 'TX', 'S', 0, 0, 0, 0, 0);"
         "     L = L + 1;"
         "    END"
         "    S = S + 1;"
         "   END"
         "   DAY_DATE = DAY_DATE + 1; N = N + 1;"
         "  END"
         " END";
  // clang-format on
}

// Hashes the generating SQL itself, so a change to the generator gives another file name and a
// database made by the former SQL is not taken for the new one.
std::string Digest(int days) {
  char digest[32];
  std::snprintf(digest, sizeof digest, "%016zx",
                std::hash<std::string>{}(GenerateDays(0, days) + std::to_string(days)));
  return digest;
}

// A month or day of the month, with a leading zero below 10.
std::string TwoDigits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

}  // namespace

std::string SaleDay(int day) {
  // Day 0 is 2024-01-01, ROC year 113.
  static const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table is that of a leap year, and `day` must lie between 0 and 365, as nothing stops the
  // loop after December. Day 60 loses 31 and then 29, leaving month index 2 and day 0:
  // "113/03/01".
  int month = 0;
  while (day >= kMonthDays[month]) day -= kMonthDays[month++];
  return "113/" + TwoDigits(month + 1) + "/" + TwoDigits(day + 1);
}

// The user and password reach isql through the environment, which keeps them off the command line;
// they stay set in this process afterwards. With -bail isql stops at the first failing statement,
// and its error output is merged into the text that the exception carries.
std::string RunIsql(const std::string& database, const std::string& script) {
  const db::ParamList profile =
      db::ReadConnectionProfile(RunDir() + "/dbxconnections.ini", "Quenra");
  ::setenv("ISC_USER", profile.Value("User_Name").c_str(), 1);
  ::setenv("ISC_PASSWORD", profile.Value("Password").c_str(), 1);
  // The process id keeps two programs running at once from overwriting each other's script.
  const fs::path input = fs::temp_directory_path() / ("varnel-isql-" + std::to_string(::getpid()));
  if (FILE* file = std::fopen(input.c_str(), "w")) {
    std::fputs(script.c_str(), file);
    std::fclose(file);
  }
  const std::string command =
      "isql-fb -q -bail -i '" + input.string() + "' '127.0.0.1:" + database + "' 2>&1";
  std::string output;
  // Stays -1 when the pipe cannot be opened, so that case throws as well.
  int status = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) output += line;
    status = ::pclose(pipe);
  }
  fs::remove(input);
  if (status != 0) throw std::runtime_error("isql failed on " + database + ": " + output);
  return output;
}

std::string GeneratedDatabasesDir() { return RunDir() + "/bench"; }

std::string SalesDatabase(int days) {
  const fs::path dir = GeneratedDatabasesDir();
  const fs::path ready = dir / ("POS_LOC-" + std::to_string(days) + "d-" + Digest(days) + ".FDB");
  if (fs::exists(ready)) return ready.string();
  fs::create_directories(dir);
  // Built in the same folder as the final file, so the rename stays within one file system.
  const fs::path building = dir / ("building-" + std::to_string(::getpid()) + ".FDB");
  {
    testing_support::FirebirdFixture samples;
    fs::copy_file(samples.TerminalPath(), building, fs::copy_options::overwrite_existing);
  }
  // The generated blocks contain semicolons, so isql needs another terminator to see each block as
  // one statement.
  std::string script = "SET TERM ^;\n";
  // For 365 days this makes 12 statements: eleven of 31 days reach day 341, and the last covers
  // the remaining 24. Each is committed on its own.
  for (int first = 0; first < days; first += kDaysPerStatement)
    script += GenerateDays(first, std::min(kDaysPerStatement, days - first)) + "^\nCOMMIT^\n";
  try {
    RunIsql(building.string(), script);
  } catch (...) {
    fs::remove(building);
    throw;
  }
  fs::rename(building, ready);
  return ready.string();
}

std::string PlanOf(const std::string& database, const std::string& sql) {
  // With PLANONLY isql prepares the statement and shows its plan without executing it. The
  // semicolon is added here, so `sql` comes without one.
  return RunIsql(database, "SET PLANONLY ON;\n" + sql + ";\n");
}

}  // namespace bench
