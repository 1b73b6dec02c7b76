// The Firebird driver against the local server: binding, text forms, commits and errors.
#include <gtest/gtest.h>

#include "db/FirebirdDriver.h"
#include "db/FirebirdStatement.h"
#include "platform/Big5.h"
#include "tests/support/FirebirdFixture.h"

namespace {

using db::EDatabaseError;
using db::TFieldType;
using db::TParam;
using testing_support::FirebirdFixture;
using testing_support::SampleDb;

// Sends hand-written SQL through the driver and checks field names and types, text forms, null
// marks, affected counts and exceptions. Tests of single statements go through db_, while those on
// commits, errors and reuse open sessions of their own from driver_. Big5 turns the UTF-8 literals
// of this source into the bytes the databases hold, so texts are compared byte by byte. The last
// test needs no server, as it hands made-up status vectors to ThrowStatus.
std::string Big5(const char* utf8) { return platform::big5::FromUtf8(utf8); }

class FirebirdDriverTest : public ::testing::Test {
 protected:
  // A fatal assertion cannot be used in a function that returns a value, so a wrong row count is
  // recorded with the SQL and the rows are returned all the same.
  db::RowSet OneRow(const std::string& sql, std::vector<TParam> params = {}) {
    db::RowSet rows = db_.Query(SampleDb::Terminal, sql, std::move(params));
    EXPECT_EQ(rows.Rows.size(), 1u) << sql;
    return rows;
  }

  FirebirdFixture db_;
  db::FirebirdDriver driver_;
};

TEST_F(FirebirdDriverTest, TextValuesAreBoundByNameAndStoredLiterally) {
  // Most of these would alter or break a statement if they were pasted into its text: quotes,
  // semicolons, parameter names, whole commands. Bound as values they must come back unchanged.
  const std::vector<std::string> values = {
      Big5("王小明"),
      "O'Brien",
      "x'; DELETE FROM MEMBER; --",
      "a;b;c",
      ":MEMBER_ID and :OTHER",
      "SELECT * FROM MEMBER",
      Big5("許功蓋"),  // second bytes 0x5C, the backslash of ASCII
      "",
  };
  auto session = driver_.Connect(db_.Params(SampleDb::Central));
  for (std::size_t i = 0; i < values.size(); ++i) {
    // MEMBER_ID must be unique, so each value gets its own key, K0 to K7.
    const std::string id = "K" + std::to_string(i);
    // Parameters listed in another order than in the statement: only their names count.
    EXPECT_EQ(session->Execute({"INSERT INTO MEMBER (MEMBER_NAME, MEMBER_ID) VALUES (:NAME, :ID)",
                                {TParam{"ID", id}, TParam{"NAME", values[i]}}}),
              1);
    // The value is bound once more in the condition, so it has to arrive intact both when stored
    // and when compared.
    db::RowSet found = session->Query(
        {"SELECT MEMBER_NAME FROM MEMBER WHERE MEMBER_NAME = :NAME AND MEMBER_ID = :ID",
         {TParam{"NAME", values[i]}, TParam{"ID", id}}});
    ASSERT_EQ(found.Rows.size(), 1u) << platform::big5::ToUtf8(values[i]);
    EXPECT_FALSE(found.Rows[0][0].IsNull);
    EXPECT_EQ(found.Rows[0][0].Text, values[i]);
  }
  // Three sample members plus the eight values make 11, so the DELETE inside the third value was
  // stored and not run.
  EXPECT_EQ(session->Query({"SELECT MEMBER_ID FROM MEMBER", {}}).Rows.size(), 3 + values.size());
}

TEST_F(FirebirdDriverTest, FloatParameterReachesNumericColumn) {
  db_.Execute(SampleDb::Central,
              "INSERT INTO POINT_PACK_HIST (SAL_DATE, SAL_NO, I_POINT) VALUES ('a', 'b', :P)",
              {TParam{"P", 314.5}});
  db::RowSet rows = db_.Query(SampleDb::Central, "SELECT I_POINT FROM POINT_PACK_HIST");
  ASSERT_EQ(rows.Rows.size(), 1u);
  // A cell carries a number twice, as text and as a double. The text has no padding from the
  // column's scale.
  EXPECT_EQ(rows.Rows[0][0].Text, "314.5");
  EXPECT_DOUBLE_EQ(rows.Rows[0][0].Number, 314.5);
}

TEST_F(FirebirdDriverTest, FixedWidthTextKeepsTrailingBlanks) {
  db_.Execute(
      SampleDb::Terminal,
      "UPDATE LOC_MAIN SET CO_NO = :CO_NO WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'",
      {TParam{"CO_NO", "1234"}});
  db::RowSet rows = OneRow(
      "SELECT CO_NO, SAL_NO, MCH_NO FROM LOC_MAIN WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'");
  // CO_NO is eight wide, so "1234" comes back with four blanks. The driver does not trim, and code
  // comparing such a column has to allow for them.
  EXPECT_EQ(rows.Rows[0][0].Text, "1234    ");
  EXPECT_EQ(rows.Rows[0][1].Text, "000100001");
  EXPECT_EQ(rows.Rows[0][2].Text, "0001");
  // A Big5 value in a CHAR column: blanks fill up to the width in bytes.
  db::RowSet big5 = OneRow("SELECT CAST(:T AS CHAR(6) CHARACTER SET NONE) FROM RDB$DATABASE",
                           {TParam{"T", Big5("退")}});
  // The character takes two bytes in Big5, so four blanks fill the width of 6. Counting characters
  // instead would give five.
  EXPECT_EQ(big5.Rows[0][0].Text, Big5("退") + "    ");
}

TEST_F(FirebirdDriverTest, ValuesComeInTheirTextForms) {
  struct Case {
    const char* expression;
    const char* text;
    TFieldType type;
  };
  // Trailing zeros of scaled numbers are dropped: 150 held with two decimals gives "150", not
  // "150.00". The BIGINT is 2^53 + 1, which a double cannot hold, so its text has to be made from
  // the integer itself. Dates come with slashes, and a DATE has no time part.
  const Case cases[] = {
      {"CAST(99.5 AS NUMERIC(12,2))", "99.5", TFieldType::Float},
      {"CAST(150 AS NUMERIC(12,2))", "150", TFieldType::Float},
      {"CAST(-85 AS NUMERIC(12,2))", "-85", TFieldType::Float},
      {"CAST(1234567.8912 AS NUMERIC(18,4))", "1234567.8912", TFieldType::Float},
      {"CAST(12.5 AS NUMERIC(4,1))", "12.5", TFieldType::Float},
      {"CAST(0.1 AS DOUBLE PRECISION)", "0.1", TFieldType::Float},
      {"CAST(1234567 AS DOUBLE PRECISION)", "1234567", TFieldType::Float},
      {"CAST(315 AS INTEGER)", "315", TFieldType::Integer},
      {"CAST(-7 AS SMALLINT)", "-7", TFieldType::Integer},
      {"CAST(9007199254740993 AS BIGINT)", "9007199254740993", TFieldType::Integer},
      {"CAST('2025-03-15' AS DATE)", "2025/03/15", TFieldType::DateTime},
      {"CAST('2025-03-15 10:20:30' AS TIMESTAMP)", "2025/03/15 10:20:30", TFieldType::DateTime},
      {"CAST('ab' AS VARCHAR(5))", "ab", TFieldType::String},
  };
  for (const Case& c : cases) {
    // RDB$DATABASE is a system table with a single row, which makes it fit for selecting a bare
    // expression.
    db::RowSet rows = OneRow(std::string("SELECT ") + c.expression + " AS V FROM RDB$DATABASE");
    ASSERT_EQ(rows.Fields.size(), 1u);
    EXPECT_EQ(rows.Fields[0].Name, "V");
    EXPECT_EQ(rows.Fields[0].Type, c.type) << c.expression;
    EXPECT_FALSE(rows.Rows[0][0].IsNull) << c.expression;
    EXPECT_EQ(rows.Rows[0][0].Text, c.text) << c.expression;
  }
}

TEST_F(FirebirdDriverTest, NullsAreMarkedWithEmptyText) {
  db::RowSet rows = OneRow(
      "SELECT CO_NO, I_POINT, SAL_AMT, TRN_CODE FROM LOC_MAIN"
      " WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'");
  // Without a condition this reaches every sale, the one read here included.
  db_.Execute(SampleDb::Terminal, "UPDATE LOC_MAIN SET I_POINT = NULL, SAL_AMT = NULL");
  db::RowSet nulls = OneRow(
      "SELECT CO_NO, I_POINT, SAL_AMT, TRN_CODE FROM LOC_MAIN"
      " WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'");
  // CO_NO is null in the sample data already; I_POINT and SAL_AMT became null through the update.
  // Both origins must look the same to the caller.
  for (int column : {0, 1, 2}) {
    EXPECT_TRUE(nulls.Rows[0][column].IsNull) << column;
    EXPECT_EQ(nulls.Rows[0][column].Text, "") << column;
  }
  // An empty text is not a null.
  EXPECT_FALSE(rows.Rows[0][3].IsNull);
  EXPECT_EQ(rows.Rows[0][3].Text, "1");
}

TEST_F(FirebirdDriverTest, FieldNamesAreThoseTheDatabaseReports) {
  // The condition is never true, so no row comes, yet the fields are filled: callers can rely on
  // the names of an empty result. Unquoted names are reported in upper case, however the statement
  // spells them.
  db::RowSet all = db_.Query(SampleDb::Central, "SELECT * FROM Mch_Item WHERE 1 = 0");
  ASSERT_EQ(all.Fields.size(), 3u);
  EXPECT_EQ(all.Fields[0].Name, "MCH_NO");
  EXPECT_EQ(all.Fields[1].Name, "MCH_NAME");
  EXPECT_EQ(all.Fields[2].Name, "MCH_IP");
  EXPECT_TRUE(all.Rows.empty());
  // An alias takes the place of the column name, and the server itself names the count that has no
  // alias.
  db::RowSet aliased = db_.Query(
      SampleDb::Central, "SELECT MCH_IP AS BAT_NAME, COUNT(*) FROM MCH_ITEM GROUP BY MCH_IP");
  EXPECT_EQ(aliased.Fields[0].Name, "BAT_NAME");
  EXPECT_EQ(aliased.Fields[1].Name, "COUNT");
}

TEST_F(FirebirdDriverTest, ExecuteReportsAffectedRows) {
  // The count is that of the rows reached: three lines for this sale, then 0 for an unknown
  // number, which is a plain result and no error.
  EXPECT_EQ(
      db_.Execute(SampleDb::Terminal, "UPDATE LOC_MAST SET TRN_CODE = '' WHERE SAL_NO = :SAL_NO",
                  {TParam{"SAL_NO", "000100002"}}),
      3);
  EXPECT_EQ(
      db_.Execute(SampleDb::Terminal, "UPDATE LOC_MAST SET TRN_CODE = '' WHERE SAL_NO = 'none'"),
      0);
  EXPECT_EQ(db_.Execute(SampleDb::Terminal, "DELETE FROM LOC_MAST WHERE SAL_DATE = '114/03/16'"),
            3);
  EXPECT_EQ(
      db_.Execute(SampleDb::Terminal, "INSERT INTO LOC_PDC (PDC_NO, PDC_NAME) VALUES ('1', :N)",
                  {TParam{"N", "x"}}),
      1);
}

// A long-lived session must see what other sessions committed after it opened, and what it
// wrote must be visible to others at once: every statement is its own transaction.
TEST_F(FirebirdDriverTest, EveryStatementIsCommittedOnItsOwn) {
  auto longLived = driver_.Connect(db_.Params(SampleDb::Central));
  // One statement object serves all the reads below, as a query leaves it unchanged.
  const db::Statement byId{"SELECT MEMBER_NAME FROM MEMBER WHERE MEMBER_ID = :ID",
                           {TParam{"ID", "N1"}}};
  // This read has to come before the insert. If it left a snapshot transaction open, the later
  // reads on the same session would go on missing the row.
  EXPECT_TRUE(longLived->Query(byId).Rows.empty());

  auto other = driver_.Connect(db_.Params(SampleDb::Central));
  other->Execute({"INSERT INTO MEMBER (MEMBER_ID, MEMBER_NAME) VALUES ('N1', 'first')", {}});
  db::RowSet seen = longLived->Query(byId);
  ASSERT_EQ(seen.Rows.size(), 1u);
  EXPECT_EQ(seen.Rows[0][0].Text, "first");

  other->Execute({"UPDATE MEMBER SET MEMBER_NAME = 'second' WHERE MEMBER_ID = 'N1'", {}});
  EXPECT_EQ(longLived->Query(byId).Rows.at(0)[0].Text, "second");

  // Now the older session writes the row that the other has just updated. An update still
  // uncommitted there would hold the row and stand in the way of this one.
  longLived->Execute({"UPDATE MEMBER SET MEMBER_NAME = 'third' WHERE MEMBER_ID = 'N1'", {}});
  EXPECT_EQ(other->Query(byId).Rows.at(0)[0].Text, "third");
}

TEST_F(FirebirdDriverTest, FailedStatementLeavesEarlierOnesCommittedAndSessionUsable) {
  auto session = driver_.Connect(db_.Params(SampleDb::Central));
  session->Execute({"INSERT INTO MEMBER (MEMBER_ID) VALUES ('N2')", {}});
  EXPECT_THROW(session->Execute({"INSERT INTO MEMBER (MEMBER_ID) VALUES ('N2')", {}}),
               EDatabaseError);  // duplicate key
  // Exactly one row: the refused duplicate added nothing and did not undo the insert before it.
  EXPECT_EQ(db_.Query(SampleDb::Central, "SELECT * FROM MEMBER WHERE MEMBER_ID = 'N2'").Rows.size(),
            1u);
  // Runs on the session that has just failed, which must need no reconnect.
  EXPECT_EQ(session->Execute({"DELETE FROM MEMBER WHERE MEMBER_ID = 'N2'", {}}), 1);
  EXPECT_TRUE(
      db_.Query(SampleDb::Central, "SELECT * FROM MEMBER WHERE MEMBER_ID = 'N2'").Rows.empty());
}

TEST_F(FirebirdDriverTest, StatementErrorsCarryTheServerMessage) {
  auto session = driver_.Connect(db_.Params(SampleDb::Terminal));
  try {
    session->Query({"SELECT * FROM NO_SUCH_TABLE", {}});
    FAIL() << "no error";
  } catch (const EDatabaseError& error) {
    // The missing table's name can come only from the server's message, so finding it shows that
    // the detail was passed on.
    EXPECT_NE(std::string(error.what()).find("NO_SUCH_TABLE"), std::string::npos) << error.what();
  }
  // A parameter the statement does not name is an error, not silently dropped.
  EXPECT_THROW(session->Query({"SELECT * FROM LOC_PDC WHERE PDC_NO = :PDC_NO",
                               {TParam{"PDC_NO", "1"}, TParam{"EXTRA", "2"}}}),
               EDatabaseError);
  // Reads all seven products on the session where two statements have just failed.
  EXPECT_EQ(session->Query({"SELECT * FROM LOC_PDC", {}}).Rows.size(), 7u);
}

TEST_F(FirebirdDriverTest, ConnectFailuresNeverShowThePassword) {
  const std::string secret = "Zq7-secret";
  struct Case {
    const char* what;
    db::ParamList params;
  };
  // Takes the parameters by value, so each case gets a changed copy of its own.
  auto with = [&](db::ParamList params, const std::string& password) {
    params.SetValue("Password", password);
    return params;
  };
  // clang-format off
  const Case cases[] = {
      {"wrong password", with(db_.Params(SampleDb::Central), secret)},
      {"server unreachable", with(db_.UnreachableCentralParams(), secret)},
      {"wrong password holding a quote", with(db_.Params(SampleDb::Central), secret + "\"x y")},
      {"missing database", [&] {
         // This case keeps the fixture's real password, which is why the loop looks for
         // db_.Password() as well as for secret.
         db::ParamList params = db_.Params(SampleDb::Central);
         params.SetValue("Database", "127.0.0.1:" + db_.Dir() + "/none.fdb");
         return params;
       }()},
  };
  // clang-format on
  for (const Case& c : cases) {
    try {
      driver_.Connect(c.params);
      ADD_FAILURE() << c.what << ": connected";
    } catch (const EDatabaseError& error) {
      const std::string text = error.what();
      EXPECT_FALSE(text.empty()) << c.what;
      // The password with a quote begins with secret too, so this search finds it even if the
      // message cut it off at the quote.
      EXPECT_EQ(text.find(secret), std::string::npos) << c.what << ": " << text;
      EXPECT_EQ(text.find(db_.Password()), std::string::npos) << c.what << ": " << text;
    }
  }
}

// The client library's errors come as the kind the callers act on: a row held (the limbo
// recovery), the attachment gone (nothing more is asked on it), or any other error.
TEST(FirebirdErrorsTest, TheStatusVectorsCodesDecideTheKindOfError) {
  enum class Kind { Other, RowsLocked, ConnectionLost };
  struct Case {
    ISC_STATUS code;
    Kind kind;
  };
  // Conflicts over a row and a row in limbo share one kind, because a caller treats both as held
  // by another transaction. A shutdown counts as a lost connection just as a network failure does.
  const Case cases[] = {
      {isc_rec_in_limbo, Kind::RowsLocked},      {isc_lock_conflict, Kind::RowsLocked},
      {isc_update_conflict, Kind::RowsLocked},   {isc_deadlock, Kind::RowsLocked},
      {isc_att_shutdown, Kind::ConnectionLost},  {isc_shutdown, Kind::ConnectionLost},
      {isc_network_error, Kind::ConnectionLost}, {isc_net_read_err, Kind::ConnectionLost},
      {isc_net_write_err, Kind::ConnectionLost}, {isc_conn_lost, Kind::ConnectionLost},
      {isc_dsql_error, Kind::Other},             {isc_no_meta_update, Kind::Other},
  };
  for (const Case& c : cases) {
    // The code second, after a general one, as the server sends most errors.
    const ISC_STATUS status[] = {isc_arg_gds, isc_random,  isc_arg_string,
                                 reinterpret_cast<ISC_STATUS>("x"), isc_arg_gds, c.code,
                                 isc_arg_end};
    // The special kinds are caught before EDatabaseError, so the last handler gets only what the
    // first two let pass. Each handler compares its own kind with the expected one, and a wrong
    // class shows up with its code.
    try {
      db::firebird::ThrowStatus(status, nullptr);
    } catch (const db::ERowsLocked&) {
      EXPECT_EQ(c.kind, Kind::RowsLocked) << c.code;
    } catch (const db::EConnectionLost&) {
      EXPECT_EQ(c.kind, Kind::ConnectionLost) << c.code;
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(c.kind, Kind::Other) << c.code;
      EXPECT_FALSE(std::string(error.what()).empty());
    }
  }
}

}  // namespace
