/*
 * Gives tests of the sale corrections their expected texts, and the means to read, disturb and
 * interrupt the real databases. SaleRows queries the terminal database for the sale and the
 * central one for the history, and turns the rows into lines of text. Written puts these lines in
 * the same order as kUnchanged and WrittenBy, so all three must change together. Each fault pairs
 * an action with its removal, both working on the FirebirdFixture they are given. DieCorrecting
 * runs one correction in a child process that is killed at a chosen step of the two-phase commit.
 */
#include "tests/support/CorrectedSale.h"

#include <utility>

#include "db/Catalogue.h"
#include "platform/Big5.h"

namespace testing_support {

// The switch has no default, so a compiler can warn when a new command has no name. The empty text
// is left for values outside the enumeration.
const char* NameOf(Command command) {
  switch (command) {
    case Command::MemberSave:
      return "MemberSave";
    case Command::BusinessNumber:
      return "BusinessNumber";
    case Command::ByTransaction:
      return "ByTransaction";
    case Command::ByInvoice:
      return "ByInvoice";
  }
  return "";
}

// GoogleTest finds this overload through the argument's namespace and uses it to print parameters,
// so it must stay in the namespace of Command.
void PrintTo(Command command, std::ostream* out) { *out << NameOf(command); }

// clang-format off
const Entries kThisOperator {"12345",      "10000004", "7", "CD11111111", "AB12345680"};  // 7,簡二聯
// Each entry but the old invoice number differs from kThisOperator's, so the rows show whose
// correction was written.
const Entries kOtherOperator{"8800000002", "00000005", "2", "EF22222222", "AB12345680"};  // 2,手開二聯
// clang-format on

const Texts kUnchanged = {"header ||12345675|3|1", "line AB12345679|1", "line AB12345679|1",
                          "line AB12345680|1"};

// The literals repeat kThisOperator's entries and must follow them. Each command empties the
// header's TRN_CODE, which was 1, and adds one history row: MemberSave to POINT_PACK_HIST, the
// others to BUSNUM_PACK_HIST.
Texts WrittenBy(Command command) {
  switch (command) {
    case Command::MemberSave:
      return {"header 12345|12345|12345675|3|", "line AB12345679|1", "line AB12345679|1",
              "line AB12345680|1", "POINT_PACK_HIST 114/03/15|000100002|12345|499|2026/12/15|"};
    case Command::BusinessNumber:
      return {"header ||10000004|3|", "line AB12345679|1", "line AB12345679|1", "line AB12345680|1",
              "BUSNUM_PACK_HIST 114/03/15|000100002|10000004|2026/12/15|"};
    // The new number goes into each of the three lines and their TRN_CODE becomes empty. The
    // history row carries the business number the sale already had, not the operator's.
    case Command::ByTransaction:
      return {"header ||12345675|7|", "line CD11111111|", "line CD11111111|", "line CD11111111|",
              "BUSNUM_PACK_HIST 114/03/15|000100002|12345675|2026/12/15|"};
    // Only the line with the old number AB12345680 changes; the two lines of AB12345679 keep their
    // TRN_CODE of 1.
    case Command::ByInvoice:
      return {"header ||12345675|7|", "line AB12345679|1", "line AB12345679|1", "line CD11111111|",
              "BUSNUM_PACK_HIST 114/03/15|000100002|12345675|2026/12/15|"};
  }
  return {};
}

std::string SaleRows::Header(const char* column, const char* saleNo) {
  const db::RowSet rows =
      databases_.Query(SampleDb::Terminal,
                       std::string("SELECT ") + column +
                           " FROM LOC_MAIN WHERE SAL_DATE = '114/03/15' AND SAL_NO = :SAL_NO",
                       {{"SAL_NO", std::string(saleNo)}});
  if (rows.Rows.empty()) return "<none>";
  const db::Cell& cell = rows.Rows[0][0];
  return cell.IsNull ? "<null>" : platform::big5::ToUtf8(cell.Text);
}

Texts SaleRows::Lines(const char* saleNo) {
  // COALESCE keeps a null TRN_CODE apart from an empty one, and the sort by SAL_SEQ makes the
  // result comparable with a fixed list.
  const db::RowSet rows =
      databases_.Query(SampleDb::Terminal,
                       "SELECT TRIM(CO_NAME), COALESCE(TRN_CODE, '<null>') FROM LOC_MAST"
                       " WHERE SAL_DATE = '114/03/15' AND SAL_NO = :SAL_NO ORDER BY SAL_SEQ",
                       {{"SAL_NO", std::string(saleNo)}});
  Texts lines;
  for (const std::vector<db::Cell>& row : rows.Rows)
    lines.push_back(platform::big5::ToUtf8(row[0].Text) + "|" +
                    platform::big5::ToUtf8(row[1].Text));
  return lines;
}

Texts SaleRows::History(const char* table) {
  const db::RowSet rows =
      databases_.Query(SampleDb::Central, std::string("SELECT * FROM ") + table);
  Texts result;
  for (const std::vector<db::Cell>& row : rows.Rows) {
    std::string line;
    for (const db::Cell& cell : row)
      line +=
          (line.empty() ? "" : "|") + (cell.IsNull ? "<null>" : platform::big5::ToUtf8(cell.Text));
    result.push_back(line);
  }
  return result;
}

size_t SaleRows::HistoryRows() {
  return History("POINT_PACK_HIST").size() + History("BUSNUM_PACK_HIST").size();
}

Texts SaleRows::Written() {
  // Joining a null with || makes the whole expression null, so the three columns that may lack a
  // value are wrapped in COALESCE. A null INV3_SW or TRN_CODE would turn the entire header into
  // "<null>".
  Texts written{"header " + Header("COALESCE(CST_NO, '') || '|' || COALESCE(IC_CARD, '')"
                                   " || '|' || COALESCE(CO_NO, '') || '|' || INV3_SW"
                                   " || '|' || TRN_CODE",
                                   "000100002")};
  for (const std::string& line : Lines("000100002")) written.push_back("line " + line);
  for (const char* table : {"POINT_PACK_HIST", "BUSNUM_PACK_HIST"})
    for (const std::string& row : History(table)) written.push_back(std::string(table) + " " + row);
  return written;
}

Texts SaleRows::Everything() {
  Texts rows;
  // clang-format off
  const std::pair<SampleDb, const char*> tables[] = {
      {SampleDb::Terminal, "LOC_MAIN ORDER BY SAL_DATE, SAL_NO"},
      {SampleDb::Terminal, "LOC_MAST ORDER BY SAL_DATE, SAL_NO, SAL_SEQ"},
      {SampleDb::Central, "POINT_PACK_HIST"},
      {SampleDb::Central, "BUSNUM_PACK_HIST"}};
  // clang-format on
  for (const auto& [which, table] : tables)
    for (const auto& row : databases_.Query(which, std::string("SELECT * FROM ") + table).Rows) {
      // The prefix is the text after FROM, ORDER BY clause included, which keeps equal rows of
      // different tables apart.
      std::string line = table;
      // The cell's bytes are taken without conversion to UTF-8, so two snapshots compare what is
      // stored, byte for byte.
      for (const db::Cell& cell : row) line += "|" + (cell.IsNull ? "<null>" : cell.Text);
      rows.push_back(line);
    }
  return rows;
}

// A transaction in limbo is prepared but neither committed nor rolled back. Each database keeps
// its own count, and the two are added.
int SaleRows::Limbo() {
  return databases_.LimboCount(SampleDb::Terminal) + databases_.LimboCount(SampleDb::Central);
}

// Order and duplicates are kept, and an empty part matches each line.
Texts LinesWith(const Texts& lines, const std::string& part) {
  Texts with;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) with.push_back(line);
  return with;
}

Texts ColumnTexts(db::TClientDataSet& dataSet, const char* field) {
  Texts values;
  // Reading the column moves the data set's cursor, so the bookmark brings the caller's current
  // row back afterwards.
  db::TBookmark mark = dataSet.GetBookmark();
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
    values.push_back(platform::big5::ToUtf8(dataSet.FieldByName(field).AsString()));
  dataSet.GotoBookmark(mark);
  return values;
}

// Cells are read by row and column index, so the cursor stays where it is and the data set can be
// const.
Texts RowTexts(const db::TClientDataSet& dataSet) {
  Texts rows;
  for (int row = 0; row < dataSet.RecordCount(); ++row) {
    std::string line;
    for (size_t column = 0; column < dataSet.FieldDefs().size(); ++column) {
      const db::Cell& cell = dataSet.Cell(row, static_cast<int>(column));
      // The bar depends on the column's index, not on the text so far, so an empty first cell
      // still keeps its place.
      line += (column ? "|" : "") + (cell.IsNull ? "<null>" : platform::big5::ToUtf8(cell.Text));
    }
    rows.push_back(line);
  }
  return rows;
}

// ---- Faults ------------------------------------------------------------------------------------

namespace {

// The same text is raised by the trigger and expected in kLinesRefused. It is placed inside a
// quoted SQL literal, so it must not contain an apostrophe.
const char* const kRefusedLines = "line update refused by test trigger";

// The exception must exist before the trigger that names it. Only updates of LOC_MAST are refused;
// the header in LOC_MAIN can still be updated, so a correction fails halfway and has something to
// undo.
void RefuseLineUpdates(FirebirdFixture& databases) {
  databases.Execute(SampleDb::Terminal,
                    std::string("CREATE EXCEPTION E_LINES_REFUSED '") + kRefusedLines + "'");
  databases.Execute(SampleDb::Terminal,
                    "CREATE TRIGGER LOC_MAST_REFUSE FOR LOC_MAST BEFORE UPDATE AS"
                    " BEGIN EXCEPTION E_LINES_REFUSED; END");
}

}  // namespace

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const Fault kHistoryRefused{
    "HistoryRefused", [](auto& databases) { databases.FailHistoryInserts(); },
    [](auto& databases) {
      // These names must match the triggers that FailHistoryInserts creates.
      for (const char* trigger : {"POINT_PACK_HIST_REFUSE", "BUSNUM_PACK_HIST_REFUSE"})
        databases.Execute(SampleDb::Central, std::string("DROP TRIGGER ") + trigger);
    },
    FirebirdFixture::kHistoryRefused};
// Takes away the database of the history rows while the sale itself stays reachable;
// kTerminalShutDown does the reverse.
const Fault kCentralShutDown{"CentralShutDown",
                             [](auto& databases) { databases.ShutDown(SampleDb::Central); },
                             [](auto& databases) { databases.BringOnline(SampleDb::Central); }, ""};
const Fault kTerminalShutDown{
    "TerminalShutDown", [](auto& databases) { databases.ShutDown(SampleDb::Terminal); },
    [](auto& databases) { databases.BringOnline(SampleDb::Terminal); }, ""};
const Fault kLinesRefused{
    "LinesRefused", RefuseLineUpdates,
    [](auto& databases) { databases.Execute(SampleDb::Terminal, "DROP TRIGGER LOC_MAST_REFUSE"); },
    kRefusedLines};

// ---- Stops -------------------------------------------------------------------------------------

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

using Step = db::TwoPhaseTransaction::Step;
// As long as no database has committed, recovery can still roll both back, even with both
// prepared. Once the terminal has committed, the central part has to follow, so only the last stop
// ends as committed.
const Stop kStops[3] = {{"TerminalPrepared", {Step::Prepared, 1}, false},
                        {"BothPrepared", {Step::Prepared, 2}, false},
                        {"TerminalCommitted", {Step::Committed, 1}, true}};

// The number and date are those WrittenBy expects for BusinessNumber, so a recovered correction
// can be compared with it. The terminal's statement comes first, the order that the names in
// kStops go by.
ChildEnd DieCorrecting(FirebirdFixture& databases, const KillPoint& at) {
  const db::catalogue::SaleKey key{"114/03/15", "000100002"};
  return RunDyingCorrection(
      databases,
      {{SampleDb::Terminal, db::catalogue::SetSaleBusinessNumber(key, "10000004")},
       {SampleDb::Central, db::catalogue::InsertBusNumHistory(key, "10000004", "2026/12/15")}},
      at);
}

}  // namespace testing_support
