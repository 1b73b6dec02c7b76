// Connections and sessions on the local Firebird server: read groups, kept sessions the server
// ended, and the statement texts handed to the client library.
#include <gtest/gtest.h>

#include "db/FirebirdDriver.h"
#include "db/FirebirdStatement.h"
#include "db/SqlConnection.h"
#include "tests/support/FirebirdFixture.h"

namespace {

using db::EDatabaseError;
using db::Statement;
using testing_support::FirebirdFixture;
using testing_support::SampleDb;

// Gives the number of the transaction the query itself runs in: equal results mean that two reads
// shared one transaction, a different one that another was started.
const Statement kTransaction{"SELECT CURRENT_TRANSACTION FROM RDB$DATABASE", {}};
// Only the text is used: the value for :ID, a number read with kTransaction, is passed along by
// the caller.
const Statement kTransactionMode{
    "SELECT MON$READ_ONLY, MON$ISOLATION_MODE FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = :ID",
    {}};
// The tests count on N1 being absent at first, so an empty result is the right answer until a row
// is inserted.
const Statement kMemberN1{"SELECT MEMBER_NAME FROM MEMBER WHERE MEMBER_ID = 'N1'", {}};

// Both at() calls throw on a missing row or column, so an unexpectedly empty result fails the test
// instead of reading past the end.
std::string FirstText(const db::RowSet& rows, std::size_t column = 0) {
  return rows.Rows.at(0).at(column).Text;
}

class SqlConnectionTest : public ::testing::Test {
 protected:
  // Ends every attachment to the central database but the fixture's own.
  void EndOtherAttachments() {
    // Firebird ends an attachment when its row is deleted here. The statement runs on the
    // fixture's attachment, so CURRENT_CONNECTION spares that one, and the system flag leaves out
    // the server's own. The client side learns of the loss only at its next call.
    db_.Execute(SampleDb::Central,
                "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                " AND MON$SYSTEM_FLAG = 0");
  }

  std::unique_ptr<db::TSQLConnection> CentralConnection(bool retryLostQueries) {
    auto connection =
        std::make_unique<db::TSQLConnection>("central", std::make_shared<db::FirebirdDriver>());
    connection->Params = db_.Params(SampleDb::Central);
    connection->RetryLostQueries = retryLostQueries;
    return connection;
  }

  FirebirdFixture db_;
  db::FirebirdDriver driver_;
};

// Read-only, read committed (MON$ISOLATION_MODE 2: with record versions), kept from the first
// read on, inside and outside read groups.
TEST_F(SqlConnectionTest, EveryReadRunsInOneKeptReadOnlyTransactionThatStillSeesNewRows) {
  auto session = driver_.Connect(db_.Params(SampleDb::Central));
  const std::string kept = FirstText(session->Query(kTransaction));
  // Looked up from the fixture's attachment by number, so that the session under test does not
  // read the monitoring tables itself.
  const db::RowSet mode = db_.Query(SampleDb::Central, kTransactionMode.Sql, {{"ID", kept}});
  EXPECT_EQ(FirstText(mode, 0), "1");
  EXPECT_EQ(FirstText(mode, 1), "2");

  session->BeginReads();
  EXPECT_EQ(FirstText(session->Query(kTransaction)), kept);
  // Reading before the insert matters: a snapshot transaction would go on finding no row
  // afterwards, while read committed finds the new one.
  EXPECT_TRUE(session->Query(kMemberN1).Rows.empty());
  db_.Execute(SampleDb::Central,
              "INSERT INTO MEMBER (MEMBER_ID, MEMBER_NAME) VALUES ('N1', 'new')");
  EXPECT_EQ(FirstText(session->Query(kMemberN1)), "new");
  // A statement that changes rows runs in a transaction of its own: others see it at once, and
  // so does the next read.
  session->Execute({"UPDATE MEMBER SET MEMBER_NAME = 'changed' WHERE MEMBER_ID = 'N1'", {}});
  EXPECT_EQ(FirstText(db_.Query(SampleDb::Central, kMemberN1.Sql)), "changed");
  EXPECT_EQ(FirstText(session->Query(kMemberN1)), "changed");
  session->EndReads();

  // Neither the group's end nor the update in between replaced the kept transaction.
  EXPECT_EQ(FirstText(session->Query(kTransaction)), kept);
}

// Firebird keeps one snapshot of the monitoring tables per transaction: the kept transaction
// would go on showing the attachments of its first such read.
TEST_F(SqlConnectionTest, ReadsOfTheMonitoringTablesSeeTheAttachmentsOfNow) {
  const Statement attachments{"SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0", {}};
  auto session = driver_.Connect(db_.Params(SampleDb::Central));
  // Starts the kept transaction first, so the counts below are taken by a session that already has
  // one.
  session->Query(kTransaction);
  // The starting count includes the fixture's attachments, so the test compares differences: with
  // 2 before, it expects 3 while the other session lives and 2 after it is gone.
  const double before = session->Query(attachments).Rows.at(0).at(0).Number;
  auto other = driver_.Connect(db_.Params(SampleDb::Central));
  EXPECT_EQ(session->Query(attachments).Rows.at(0).at(0).Number, before + 1);
  other.reset();
  EXPECT_EQ(session->Query(attachments).Rows.at(0).at(0).Number, before);
}

TEST_F(SqlConnectionTest, AQueryLostWithItsSessionRunsOnceMoreOnAFreshOneOnlyWhenAsked) {
  for (bool retry : {true, false}) {
    auto connection = CentralConnection(retry);
    // Opens the session that is then ended; without this query there would be none to lose.
    connection->Query(kTransaction);
    EndOtherAttachments();
    if (retry) {
      // No row is the correct answer for N1; what counts is that the loss does not surface as an
      // error.
      EXPECT_TRUE(connection->Query(kMemberN1).Rows.empty());
    } else {
      EXPECT_THROW(connection->Query(kMemberN1), EDatabaseError);
      // The dead session was let go: the next statement connects afresh.
      EXPECT_TRUE(connection->Query(kMemberN1).Rows.empty());
    }
  }
}

TEST_F(SqlConnectionTest, AStatementThatChangesRowsIsNeverSentAgain) {
  auto connection = CentralConnection(true);
  connection->Query(kTransaction);
  EndOtherAttachments();
  // Retrying is switched on and still does not apply: after a lost session the client cannot know
  // whether the server had carried out the change, and a second send could write it twice.
  EXPECT_THROW(connection->Execute({"INSERT INTO MEMBER (MEMBER_ID) VALUES ('N2')", {}}),
               EDatabaseError);
  EXPECT_TRUE(
      db_.Query(SampleDb::Central, "SELECT * FROM MEMBER WHERE MEMBER_ID = 'N2'").Rows.empty());
  // The failed insert does not block the connection: the caller's own second attempt runs on a
  // fresh session and reports one changed row.
  EXPECT_EQ(connection->Execute({"INSERT INTO MEMBER (MEMBER_ID) VALUES ('N2')", {}}), 1);
}

TEST_F(SqlConnectionTest, AReadGroupGoesOnOnTheFreshSession) {
  auto connection = CentralConnection(true);
  const db::ReadScope reads(*connection);
  const std::string before = FirstText(connection->Query(kTransaction));
  EndOtherAttachments();
  const std::string first = FirstText(connection->Query(kTransaction));
  // The first transaction went with its session, so the repeated read reports another number; the
  // next check shows that the fresh session keeps that one in turn.
  EXPECT_NE(first, before);
  EXPECT_EQ(FirstText(connection->Query(kTransaction)), first);
}

TEST_F(SqlConnectionTest, ValuesThatDoNotFitTheStatementAreRefusedWithTheReason) {
  struct Case {
    Statement statement;
    const char* reason;
  } cases[] = {
      {{"SELECT * FROM MEMBER WHERE MEMBER_ID = :ID AND MEMBER_NAME = :NAME", {{"ID", "1"}}},
       "no value for the parameter :NAME"},
      {{"SELECT * FROM MEMBER WHERE MEMBER_ID = ?", {}}, "every parameter needs a :NAME"},
      {{"SELECT * FROM MCH_ITEM WHERE MCH_NO = :NO", {{"NO", std::string(40, '1')}}},
       "Value too long for the parameter :NO"},
  };
  // One session serves every case, so a refusal must leave it usable; the valid query after the
  // loop confirms that.
  auto session = driver_.Connect(db_.Params(SampleDb::Central));
  for (const Case& c : cases) {
    try {
      session->Query(c.statement);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.reason << ": no error";
    } catch (const EDatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(
      session->Query({"SELECT * FROM MCH_ITEM WHERE MCH_NO = :NO", {{"NO", "0001"}}}).Rows.size(),
      1u);
}

// Needs no database. Names come back in the order of their placeholders, one entry per
// placeholder: ":A OR B = :A" gives A twice, so the value is bound twice. Text in single or double
// quotes stays as it is, a doubled quote does not end the literal, and a colon without a name
// after it is left alone.
TEST(NamedParams, BecomePlaceholdersOutsideQuotes) {
  struct Case {
    const char* sql;
    const char* replaced;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :B_2",
       "SELECT * FROM T WHERE A = ? AND B = ?",
       {"A", "B_2"}},
      {"SELECT ':X', \"Y:Z\" FROM T WHERE A = :A",
       "SELECT ':X', \"Y:Z\" FROM T WHERE A = ?",
       {"A"}},
      {"SELECT 'it''s :not' FROM T WHERE A = :A OR B = :A",
       "SELECT 'it''s :not' FROM T WHERE A = ? OR B = ?",
       {"A", "A"}},
      {"UPDATE T SET A = :A\n VALUES(:B,:C)", "UPDATE T SET A = ?\n VALUES(?,?)", {"A", "B", "C"}},
      {"SELECT 1 FROM T WHERE A = ': ' || :", "SELECT 1 FROM T WHERE A = ': ' || :", {}},
  };
  for (const Case& c : cases) {
    const db::firebird::Placeholders placeholders = db::firebird::ReplaceNamedParams(c.sql);
    EXPECT_EQ(placeholders.Sql, c.replaced) << c.sql;
    EXPECT_EQ(placeholders.Names, c.names) << c.sql;
  }
}

}  // namespace
