// Every statement of the catalogue against the sample schema on the local server.
#include <gtest/gtest.h>

#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "platform/Big5.h"
#include "tests/support/FirebirdFixture.h"

namespace {

namespace catalogue = db::catalogue;
using db::EDatabaseError;
using testing_support::FirebirdFixture;
using testing_support::SampleDb;

// Runs the statements built by the catalogue on live sessions and checks rows, field order and
// affected counts against known sample data. The fixture object is built anew for each test and
// opens two sessions: central_ for terminals, members and history, terminal_ for sales. Preparing
// data and reading back what was written go mostly through db_ with hand-written SQL, so a
// catalogue statement is not judged by itself. The expected literals mirror the sample data and
// have to change along with it.
const catalogue::SaleKey kOneInvoice{"114/03/15", "000100001"};
// The first two lines by SAL_SEQ carry AB12345679 and the third AB12345680. The tests that update
// invoice numbers depend on this split.
const catalogue::SaleKey kTwoInvoices{"114/03/15", "000100002"};
// Has the same SalNo as kOneInvoice under another date, so the number alone does not identify a
// sale.
const catalogue::SaleKey kMissingProduct{"114/03/16", "000100001"};

std::string Big5(const char* utf8) { return platform::big5::FromUtf8(utf8); }

// Takes the first field whose name is equal, case included. A missing name is recorded as a
// failure but does not stop the test, so the caller goes on with column 0.
std::size_t FieldIndex(const db::RowSet& rows, const std::string& name) {
  for (std::size_t i = 0; i < rows.Fields.size(); ++i)
    if (rows.Fields[i].Name == name) return i;
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// Gives one column as texts in row order. The name is looked up per row, so an empty row set gives
// an empty vector without checking the name. Nulls are not told apart from empty texts here; tests
// that care read IsNull.
std::vector<std::string> Column(const db::RowSet& rows, const std::string& name) {
  std::vector<std::string> texts;
  for (const auto& row : rows.Rows) texts.push_back(row[FieldIndex(rows, name)].Text);
  return texts;
}

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest()
      : central_(driver_.Connect(db_.Params(SampleDb::Central))),
        terminal_(driver_.Connect(db_.Params(SampleDb::Terminal))) {}

  // Column names cannot be bound as parameters, so columns is pasted into the SQL text, while both
  // parts of the key are bound as D and N.
  db::RowSet SaleRow(const std::string& columns, const catalogue::SaleKey& key) {
    return db_.Query(SampleDb::Terminal,
                     "SELECT " + columns + " FROM LOC_MAIN WHERE SAL_DATE = :D AND SAL_NO = :N",
                     {{"D", key.SalDate}, {"N", key.SalNo}});
  }

  // The order of these members matters: db_ and driver_ are built before the sessions that need
  // them, and destruction in reverse closes the sessions first.
  FirebirdFixture db_;
  db::FirebirdDriver driver_;
  std::unique_ptr<db::ISqlSession> central_;
  std::unique_ptr<db::ISqlSession> terminal_;
};

TEST_F(CatalogueTest, TerminalLookupMatchesTheNumberExactly) {
  db::RowSet found = central_->Query(catalogue::TerminalByNumber("0001"));
  ASSERT_EQ(found.Rows.size(), 1u);
  EXPECT_EQ(Column(found, "MCH_IP"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(central_->Query(catalogue::TerminalByNumber("12")).Rows.empty());  // 0012 exists
  // A vector holding one empty text means the terminal was found without an address. An unknown
  // terminal would give an empty vector, as with "12" above.
  EXPECT_EQ(Column(central_->Query(catalogue::TerminalByNumber("0003")), "MCH_IP"),
            std::vector<std::string>{""});
}

TEST_F(CatalogueTest, MemberLookupReturnsTheFourColumns) {
  db::RowSet member = central_->Query(catalogue::MemberById("12345"));
  ASSERT_EQ(member.Rows.size(), 1u);
  ASSERT_EQ(member.Fields.size(), 4u);
  EXPECT_EQ(member.Fields[0].Name, "MEMBER_ID");
  EXPECT_EQ(member.Fields[3].Name, "BEFORE_POINT");
  EXPECT_EQ(member.Rows[0][1].Text, Big5("林志豪"));
  EXPECT_EQ(member.Rows[0][3].Text, "35.5");
  // MEMBER_ID is compared as a whole: "WL12345" finds nothing although "12345" exists, so a caller
  // holding the longer form has to shorten it first.
  EXPECT_TRUE(central_->Query(catalogue::MemberById("WL12345")).Rows.empty());
}

TEST_F(CatalogueTest, SaleHeaderHasTheFortyColumnsInOrder) {
  db::RowSet header = terminal_->Query(catalogue::SaleHeader(kTwoInvoices));
  ASSERT_EQ(header.Rows.size(), 1u);
  ASSERT_EQ(header.Fields.size(), 40u);
  // Names are compared by position, so moving a column in the statement without the same move in
  // kSaleHeaderColumns fails here. The count asserted above keeps the index within the fields.
  for (std::size_t i = 0; i < 40; ++i)
    EXPECT_EQ(header.Fields[i].Name, catalogue::kSaleHeaderColumns[i]);
  EXPECT_EQ(Column(header, "CO_NO"), std::vector<std::string>{"12345675"});
  EXPECT_EQ(Column(header, "INV3_SW"), std::vector<std::string>{"3"});
  EXPECT_EQ(Column(header, "SAL_AMT"), std::vector<std::string>{"688"});
  // One digit short of "000100001" and "000100002": a leading part of a sale number must not
  // match.
  EXPECT_TRUE(terminal_->Query(catalogue::SaleHeader({"114/03/15", "00010000"})).Rows.empty());
}

TEST_F(CatalogueTest, SaleItemsAddProductAndSaleBarcodeNames) {
  db::RowSet items = terminal_->Query(catalogue::SaleItems(kOneInvoice));
  ASSERT_EQ(items.Rows.size(), 3u);
  const std::vector<std::string> firstSeven = {"SAL_DATE", "SAL_NO",  "SAL_SEQ",  "PDC_NO",
                                               "CO_NAME",  "ORG_QTY", "ORG_PRICE"};
  for (std::size_t i = 0; i < firstSeven.size(); ++i)
    EXPECT_EQ(items.Fields[i].Name, firstSeven[i]);
  ASSERT_EQ(items.Fields.size(), 21u);  // the 19 LOC_MAST columns, PDC_NAME, BAT_NAME
  EXPECT_EQ(items.Fields[19].Name, "PDC_NAME");
  EXPECT_EQ(items.Fields[20].Name, "BAT_NAME");

  std::size_t apple = 0;
  while (apple < 3 && items.Rows[apple][FieldIndex(items, "SAL_SEQ")].Text != "3") ++apple;
  ASSERT_LT(apple, 3u);
  EXPECT_EQ(items.Rows[apple][19].Text, Big5("蘋果"));
  EXPECT_EQ(items.Rows[apple][20].Text, Big5("富士蘋果(秤重)"));
  for (std::size_t line = 0; line < 3; ++line) {
    if (line == apple) continue;
    // A line without a sale barcode name stays in the result with a null BAT_NAME, unlike a line
    // without a product, which is dropped.
    EXPECT_TRUE(items.Rows[line][20].IsNull) << line;
  }
}

TEST_F(CatalogueTest, SaleItemsLeaveOutLinesWithoutProduct) {
  db::RowSet items = terminal_->Query(catalogue::SaleItems(kMissingProduct));
  // The result can hold fewer rows than the sale has lines, and nothing in it tells that a line
  // was left out.
  EXPECT_EQ(Column(items, "SAL_SEQ"), std::vector<std::string>{"1"});
}

TEST_F(CatalogueTest, SaleItemsFailWhenABarcodeIsListedTwice) {
  // The sample data already lists this barcode, so this row makes it the second entry.
  db_.Execute(SampleDb::Terminal, "INSERT INTO PROD_SALE VALUES ('2100123001504', 'twice')");
  // One doubled barcode fails the query for the whole sale, not just for the line that carries it.
  EXPECT_THROW(terminal_->Query(catalogue::SaleItems(kOneInvoice)), EDatabaseError);
  // Sales without that barcode still load.
  EXPECT_EQ(terminal_->Query(catalogue::SaleItems(kTwoInvoices)).Rows.size(), 3u);
}

TEST_F(CatalogueTest, HeaderUpdatesSetTheirColumnsAndEmptyTransferCode) {
  EXPECT_EQ(terminal_->Execute(catalogue::SetSaleMember(kOneInvoice, "12345", "WL12345")), 1);
  EXPECT_EQ(terminal_->Execute(catalogue::SetSaleBusinessNumber(kOneInvoice, "04595257")), 1);
  EXPECT_EQ(terminal_->Execute(catalogue::SetSaleInvoiceKind(kOneInvoice, "7")), 1);
  // TRN_CODE comes fifth because its cell is read below as Rows[0][4]; Column would hide whether
  // it is null.
  db::RowSet row = SaleRow("CST_NO, IC_CARD, CO_NO, INV3_SW, TRN_CODE", kOneInvoice);
  ASSERT_EQ(row.Rows.size(), 1u);
  EXPECT_EQ(Column(row, "CST_NO"), std::vector<std::string>{"12345"});
  EXPECT_EQ(Column(row, "IC_CARD"), std::vector<std::string>{"WL12345"});
  EXPECT_EQ(Column(row, "CO_NO"), std::vector<std::string>{"04595257"});
  EXPECT_EQ(Column(row, "INV3_SW"), std::vector<std::string>{"7"});
  EXPECT_FALSE(row.Rows[0][4].IsNull);
  EXPECT_EQ(row.Rows[0][4].Text, "");
  // The other sales are untouched, and a key that matches nothing is no error.
  EXPECT_EQ(Column(SaleRow("TRN_CODE", kTwoInvoices), "TRN_CODE"), std::vector<std::string>{"1"});
  EXPECT_EQ(terminal_->Execute(catalogue::SetSaleInvoiceKind({"114/03/15", "none"}, "7")), 0);
}

// Each case runs after the ones before it, on sale 00002 whose CST_NO is made null first.
TEST_F(CatalogueTest, UpdatesOntoLoadedValuesChangeARowOnlyWhileItHoldsThem) {
  db_.Execute(SampleDb::Terminal, "UPDATE LOC_MAIN SET CST_NO = NULL WHERE SAL_NO = '000100002'");
  using catalogue::IfUnchanged;
  // An empty optional stands for SQL null among the expected values, while an empty string is
  // compared as a text.
  const std::optional<std::string> null;
  // Writes the same id to CST_NO and IC_CARD, so one letter tells which case changed the row last.
  const auto member = [](const char* id) { return catalogue::SetSaleMember(kTwoInvoices, id, id); };
  const auto line = [](double salSeq) {
    return catalogue::SetItemInvoiceNumber(kTwoInvoices, salSeq, "XY00000003");
  };
  // The statements are all built before the first one runs. CST_NO starts as null and becomes "A"
  // in the third case, so the fourth finds no null any more. The fifth fails on IC_CARD, which
  // holds "A" and not "X", and the sixth turns both columns into "B".
  const struct {
    const char* name;
    db::Statement statement;
    // Affected rows expected. 0 means that the row no longer holds the given values, which is
    // reported by the count and not by an exception.
    long long changed;
  } cases[] = {
      {"the empty text is not null", IfUnchanged(member("A"), {{"CST_NO", ""}}), 0},
      {"a quote is only a value", IfUnchanged(member("A"), {{"CST_NO", "' OR ''='"}}), 0},
      {"null matches null", IfUnchanged(member("A"), {{"CST_NO", null}}), 1},
      {"null matches no value", IfUnchanged(member("B"), {{"CST_NO", null}}), 0},
      {"one of two columns", IfUnchanged(member("B"), {{"CST_NO", "A"}, {"IC_CARD", "X"}}), 0},
      {"both columns", IfUnchanged(member("B"), {{"CST_NO", "A"}, {"IC_CARD", "A"}}), 1},
      {"a line by its key", IfUnchanged(line(3), {{"CO_NAME", "AB12345680"}}), 1},
      {"another line's number", IfUnchanged(line(2), {{"CO_NAME", "AB12345680"}}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_->Execute(c.statement), c.changed) << c.name;
  EXPECT_EQ(Column(SaleRow("CST_NO", kTwoInvoices), "CST_NO"), std::vector<std::string>{"B"});
  EXPECT_EQ(Column(db_.Query(SampleDb::Terminal,
                             "SELECT CO_NAME FROM LOC_MAST WHERE SAL_NO = '000100002'"
                             " ORDER BY SAL_SEQ"),
                   "CO_NAME"),
            (std::vector<std::string>{"AB12345679", "AB12345679", "XY00000003"}));
}

TEST_F(CatalogueTest, InvoiceNumberUpdatesForTheSaleOrForOneInvoice) {
  // Sorted by SAL_SEQ because the checks below compare whole columns by position.
  const std::string itemsOfSale =
      "SELECT SAL_SEQ, CO_NAME, TRN_CODE FROM LOC_MAST WHERE SAL_NO = '000100002' ORDER BY SAL_SEQ";
  // The new number comes first, the one to be replaced second. Two lines hold AB12345679, hence 2;
  // the third keeps both its number and its TRN_CODE.
  EXPECT_EQ(terminal_->Execute(
                catalogue::SetInvoiceItemsInvoiceNumber(kTwoInvoices, "XY00000001", "AB12345679")),
            2);
  db::RowSet perInvoice = db_.Query(SampleDb::Terminal, itemsOfSale);
  EXPECT_EQ(Column(perInvoice, "CO_NAME"),
            (std::vector<std::string>{"XY00000001", "XY00000001", "AB12345680"}));
  EXPECT_EQ(Column(perInvoice, "TRN_CODE"), (std::vector<std::string>{"", "", "1"}));

  // This update ignores the number a line holds: XY00000001 and AB12345680 are both replaced, so
  // the count is 3.
  EXPECT_EQ(terminal_->Execute(catalogue::SetItemsInvoiceNumber(kTwoInvoices, "XY00000002")), 3);
  db::RowSet wholeSale = db_.Query(SampleDb::Terminal, itemsOfSale);
  EXPECT_EQ(Column(wholeSale, "CO_NAME"),
            (std::vector<std::string>{"XY00000002", "XY00000002", "XY00000002"}));
  EXPECT_EQ(Column(wholeSale, "TRN_CODE"), (std::vector<std::string>{"", "", ""}));
  // Lines of other sales keep their invoice.
  EXPECT_EQ(Column(terminal_->Query(catalogue::SaleItems(kOneInvoice)), "CO_NAME"),
            (std::vector<std::string>{"AB12345678", "AB12345678", "AB12345678"}));
}

TEST_F(CatalogueTest, HistoryInsertsStoreTheirValues) {
  EXPECT_EQ(central_->Execute(
                catalogue::InsertPointHistory(kOneInvoice, "8800000001", 314.5, "2026/12/15")),
            1);
  EXPECT_EQ(
      central_->Execute(catalogue::InsertBusNumHistory(kTwoInvoices, "04595257", "2026/12/15")), 1);
  db::RowSet points = db_.Query(SampleDb::Central, "SELECT * FROM POINT_PACK_HIST");
  ASSERT_EQ(points.Rows.size(), 1u);
  // These follow the column order of SELECT *, so a changed table layout shifts them. Five values
  // come from the arguments; the sixth column is filled by the statement with an empty text, not
  // left null.
  const std::vector<std::string> pointTexts = {"114/03/15", "000100001",  "8800000001",
                                               "314.5",     "2026/12/15", ""};
  for (std::size_t i = 0; i < pointTexts.size(); ++i) {
    EXPECT_EQ(points.Rows[0][i].Text, pointTexts[i]) << points.Fields[i].Name;
    EXPECT_FALSE(points.Rows[0][i].IsNull) << points.Fields[i].Name;
  }
  db::RowSet busNum = db_.Query(SampleDb::Central, "SELECT * FROM BUSNUM_PACK_HIST");
  ASSERT_EQ(busNum.Rows.size(), 1u);
  const std::vector<std::string> busNumTexts = {"114/03/15", "000100002", "04595257", "2026/12/15",
                                                ""};
  for (std::size_t i = 0; i < busNumTexts.size(); ++i) {
    EXPECT_EQ(busNum.Rows[0][i].Text, busNumTexts[i]) << busNum.Fields[i].Name;
    EXPECT_FALSE(busNum.Rows[0][i].IsNull) << busNum.Fields[i].Name;
  }
}

TEST_F(CatalogueTest, RefusedHistoryInsertsRaiseTheDatabaseError) {
  db_.FailHistoryInserts();
  // Both inserts use the same session, so the second one also needs the session to have survived
  // the first refusal.
  for (const db::Statement& insert :
       {catalogue::InsertPointHistory(kOneInvoice, "8800000001", 1, "2026/12/15"),
        catalogue::InsertBusNumHistory(kOneInvoice, "04595257", "2026/12/15")}) {
    try {
      central_->Execute(insert);
      ADD_FAILURE() << "insert accepted: " << insert.Sql;
    } catch (const EDatabaseError& error) {
      // Looking for the refusal text keeps another database error, such as a misspelt column, from
      // passing as the expected one.
      EXPECT_NE(std::string(error.what()).find(FirebirdFixture::kHistoryRefused), std::string::npos)
          << error.what();
    }
  }
  EXPECT_TRUE(db_.Query(SampleDb::Central, "SELECT * FROM POINT_PACK_HIST").Rows.empty());
  // The rest of the central database works as before.
  EXPECT_EQ(central_->Query(catalogue::TerminalByNumber("0001")).Rows.size(), 1u);
}

TEST_F(CatalogueTest, UnreachableCentralServerFailsToConnect) {
  // The error is raised by Connect itself, not by the first query, so the caller never gets a
  // session.
  EXPECT_THROW(driver_.Connect(db_.UnreachableCentralParams()), EDatabaseError);
}

}  // namespace
