#pragma once
// Sale 00002 of 114/03/15 on the sample databases and the four corrections of it: what an
// operator enters for each, what each writes, the faults that stop them and the instants at which
// a correction's program dies, and the rows that show what the databases hold.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "db/DataSet.h"
#include "tests/support/DyingCorrection.h"
#include "tests/support/FirebirdFixture.h"

namespace testing_support {

using Texts = std::vector<std::string>;

enum class Command { MemberSave, BusinessNumber, ByTransaction, ByInvoice };
inline constexpr Command kEveryCommand[] = {Command::MemberSave, Command::BusinessNumber,
                                            Command::ByTransaction, Command::ByInvoice};
const char* NameOf(Command command);
void PrintTo(Command command, std::ostream* out);

// What an operator enters for a command.
struct Entries {
  const char* card;
  const char* businessNumber;
  const char* invoiceKind;  // the code Combo_Inv's item starts with
  const char* invoiceNumber;
  const char* oldInvoiceNumber;  // Ed_Old
};
extern const Entries kThisOperator;
extern const Entries kOtherOperator;

// Sale 00002 before any correction, as `SaleRows::Written` reads it.
extern const Texts kUnchanged;
// What each command with kThisOperator's entries writes into sale 00002, as `Written` reads it.
Texts WrittenBy(Command command);

// The rows of the sample databases the corrections write.
class SaleRows {
 public:
  explicit SaleRows(FirebirdFixture& databases) : databases_(databases) {}

  // One column (or expression) of the header row of a 114/03/15 sale, "<null>" for null.
  std::string Header(const char* column, const char* saleNo);
  // "CO_NAME|TRN_CODE" (the number without the blanks of its CHAR column) of every line of a
  // 114/03/15 sale, in line order.
  Texts Lines(const char* saleNo);
  // Every row of a history table, its columns joined by "|" ("<null>" for null).
  Texts History(const char* table);
  // The rows of both history tables.
  size_t HistoryRows();
  // The written columns of sale 00002: "header CST_NO|IC_CARD|CO_NO|INV3_SW|TRN_CODE", one
  // "line CO_NAME|TRN_CODE" a line, and every history row with its table.
  Texts Written();
  // Every row and column of the tables the corrections write, on both databases.
  Texts Everything();
  // The transactions in limbo on both databases.
  int Limbo();

 private:
  FirebirdFixture& databases_;
};

// The lines that hold `part`.
Texts LinesWith(const Texts& lines, const std::string& part);

// Texts of a data set's column for every row, as UTF-8.
Texts ColumnTexts(db::TClientDataSet& dataSet, const char* field);
// Every row of a data set, its cells joined by "|" ("<null>" for null), as UTF-8.
Texts RowTexts(const db::TClientDataSet& dataSet);

// A fault made real before a command, and its removal.
struct Fault {
  const char* name;
  std::function<void(FirebirdFixture&)> make;
  std::function<void(FirebirdFixture&)> remove;
  const char* error;  // part of the reason told, or empty when the server's words may vary
};
void PrintTo(const Fault& fault, std::ostream* out);
extern const Fault kHistoryRefused;
extern const Fault kCentralShutDown;
extern const Fault kTerminalShutDown;
// The line update after the header's, which only the invoice commands run.
extern const Fault kLinesRefused;

// A business number correction of sale 00002 whose program died (SIGKILL) at a step, and what
// recovery then decides.
struct Stop {
  const char* name;
  KillPoint at;
  bool committed;
};
void PrintTo(const Stop& stop, std::ostream* out);
extern const Stop kStops[3];

// Runs that correction in a child process to be killed at `at`; how the child ended.
ChildEnd DieCorrecting(FirebirdFixture& databases, const KillPoint& at);

}  // namespace testing_support
