// One transaction over the central and the terminal database on the local server: both parts
// committed together, or neither; rows held by another transaction fail the statement in time.
#include <gtest/gtest.h>

#include "db/FirebirdDriver.h"
#include "db/LimboRecovery.h"
#include "db/TwoPhaseTransaction.h"
#include "platform/Big5.h"
#include "tests/support/FirebirdFixture.h"

namespace {

using db::ECommitInDoubt;
using db::EDatabaseError;
using db::ERowsLocked;
using db::Statement;
using db::TParam;
using db::TwoPhaseTransaction;
using Step = db::TwoPhaseTransaction::Step;
using testing_support::FirebirdFixture;
using testing_support::SampleDb;

// The values stand in another order than in the text, so they have to be bound by name. The sale
// starts with the code 1, which lets the tests tell a written change from one rolled back.
const Statement kClearTransferCode{
    "UPDATE LOC_MAIN SET TRN_CODE = :TRN_CODE WHERE SAL_DATE = :SAL_DATE AND SAL_NO = :SAL_NO",
    {{"SAL_NO", std::string("000100001")},
     {"TRN_CODE", std::string("")},
     {"SAL_DATE", std::string("114/03/15")}}};

// ':NO_PARAM' is quoted and therefore plain text: it needs no value and is stored as it stands,
// which is why the expected history rows show it as CHG_DATE.
Statement InsertPoints(const std::string& member, double points) {
  return {
      "INSERT INTO POINT_PACK_HIST (SAL_DATE,SAL_NO,CST_NO,I_POINT,CHG_DATE,CHG_USER)\n"
      " VALUES(:SAL_DATE,:SAL_NO,:CST_NO,:I_POINT,':NO_PARAM',:CHG_USER)",
      {{"SAL_DATE", std::string("114/03/15")},
       {"SAL_NO", std::string("000100001")},
       {"CST_NO", member},
       {"I_POINT", points},
       {"CHG_USER", std::string("")}}};
}

// The tests change rows through terminal_ and central_ and read them back through db_, whose
// separate attachments see only what was committed.
class TwoPhaseTransactionTest : public ::testing::Test {
 protected:
  // Null is shown as a text of its own, because the update writes an empty text and the two must
  // not be confused.
  std::string TransferCode() {
    return db_
        .Query(SampleDb::Terminal,
               "SELECT COALESCE(TRN_CODE, '<null>') FROM LOC_MAIN"
               " WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'")
        .Rows.at(0)
        .at(0)
        .Text;
  }

  // Every history row as "CST_NO|I_POINT|CHG_DATE|CHG_USER".
  std::vector<std::string> PointHistory() {
    // The query sets no order, which is enough while a test leaves at most one history row.
    std::vector<std::string> rows;
    for (const auto& row :
         db_.Query(SampleDb::Central,
                   "SELECT CST_NO, I_POINT, CHG_DATE, CHG_USER FROM POINT_PACK_HIST")
             .Rows)
      rows.push_back(row[0].Text + "|" + row[1].Text + "|" + row[2].Text + "|" + row[3].Text);
    return rows;
  }

  std::string Location(SampleDb which) { return db_.Params(which).Value("Database"); }

  // A transaction over both sessions, described with the fixture's locations.
  std::unique_ptr<TwoPhaseTransaction> Begin() {
    // The order of the sessions counts: the terminal is part 0 of the description and the first to
    // be committed. The locations must follow the same order.
    return std::make_unique<TwoPhaseTransaction>(
        std::vector<db::ISqlSession*>{terminal_.get(), central_.get()},
        std::vector<std::string>{Location(SampleDb::Terminal), Location(SampleDb::Central)});
  }

  // Recovery on a fresh attachment to the database, as the program runs it when it attaches.
  db::RecoveryReport Recover(SampleDb which) {
    db::LimboRecovery recovery(driver_, db_.Params(which), Location(SampleDb::Central));
    auto session = driver_.Connect(db_.Params(which));
    // The report lists the transactions settled in Resolved and counts in Left those it did not
    // touch. The attachment made for it goes when the function returns.
    return recovery.Recover(*session, Location(which));
  }

  FirebirdFixture db_;
  db::FirebirdDriver driver_;
  // Both sessions are built from db_ and driver_, so they must be declared after them; they are
  // then also destroyed before them.
  std::unique_ptr<db::ISqlSession> terminal_ = driver_.Connect(db_.Params(SampleDb::Terminal));
  std::unique_ptr<db::ISqlSession> central_ = driver_.Connect(db_.Params(SampleDb::Central));
};

TEST_F(TwoPhaseTransactionTest, BothPartsAreSeenOnlyAfterTheCommit) {
  // The quote, the semicolon and the dashes would break a statement that had the value pasted into
  // its text; bound as a value, the name must come back unchanged.
  const std::string member = platform::big5::FromUtf8("林'志豪; --");
  {
    TwoPhaseTransaction transaction({terminal_.get(), central_.get()});
    transaction.Execute(*terminal_, kClearTransferCode);
    transaction.Execute(*central_, InsertPoints(member, 12.5));
    // Read from outside while both changes are pending: the old code and an empty history.
    EXPECT_EQ(TransferCode(), "1");
    EXPECT_TRUE(PointHistory().empty());
    transaction.Prepare();
    transaction.Commit();
  }
  EXPECT_EQ(TransferCode(), "");
  EXPECT_EQ(PointHistory(), std::vector<std::string>{member + "|12.5|:NO_PARAM|"});
  // The sessions go on working for statements of their own.
  EXPECT_EQ(terminal_->Query({"SELECT COUNT(*) FROM LOC_MAIN", {}}).Rows.at(0).at(0).Text, "5");
}

TEST_F(TwoPhaseTransactionTest, AnyFailureLeavesBothDatabasesAsTheyWere) {
  // Stays in force for the whole test; only the first case inserts history, so the others fail for
  // their own reasons.
  db_.FailHistoryInserts();
  // The steps run after the terminal's update, so each failure has a pending change to take back.
  const struct {
    const char* name;
    std::function<void(TwoPhaseTransaction&)> steps;
    const char* error;
  } cases[] = {
      {"refused by a trigger",
       [&](TwoPhaseTransaction& t) { t.Execute(*central_, InsertPoints("1", 1)); },
       FirebirdFixture::kHistoryRefused},
      {"a parameter without a value",
       [&](TwoPhaseTransaction& t) {
         t.Execute(*central_, {"DELETE FROM MEMBER WHERE MEMBER_ID = :ID", {}});
       },
       "no value for the parameter :ID"},
      {"a text too long for its column",
       [&](TwoPhaseTransaction& t) {
         t.Execute(*terminal_,
                   {"UPDATE LOC_MAIN SET TRN_CODE = :T", {TParam{"T", std::string("123")}}});
       },
       "Value too long for the parameter :T"},
      {"rolled back after the first phase",
       [&](TwoPhaseTransaction& t) {
         // Preparing does not yet bind the outcome: a rollback is still possible, and the commit
         // after it must be refused rather than pass for a success.
         t.Prepare();
         t.Rollback();
         t.Commit();
       },
       "the transaction has ended"},
  };
  for (const auto& c : cases) {
    try {
      // Declared inside the try block, so it is destroyed before a handler runs, and the checks
      // below see the databases after its end.
      TwoPhaseTransaction transaction({terminal_.get(), central_.get()});
      transaction.Execute(*terminal_, kClearTransferCode);
      c.steps(transaction);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ERowsLocked& error) {
      // No case here meets rows of another transaction, so this error would mean that a failure
      // was put down to the wrong cause.
      ADD_FAILURE() << c.name << ": reported as held rows: " << error.what();
    } catch (const EDatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
          << c.name << ": " << error.what();
    }
    EXPECT_EQ(TransferCode(), "1") << c.name;
    EXPECT_TRUE(PointHistory().empty()) << c.name;
  }
  // Ending without a commit rolls back too.
  {
    // The temporary is destroyed at the end of this statement, with the update done and no commit.
    TwoPhaseTransaction({terminal_.get(), central_.get()}).Execute(*terminal_, kClearTransferCode);
  }
  EXPECT_EQ(TransferCode(), "1");
}

TEST_F(TwoPhaseTransactionTest, ARowHeldByAnotherTransactionFailsWithinTheLockTimeOut) {
  auto otherTerminal = driver_.Connect(db_.Params(SampleDb::Terminal));
  auto otherCentral = driver_.Connect(db_.Params(SampleDb::Central));
  TwoPhaseTransaction holder({otherTerminal.get(), otherCentral.get()});
  holder.Execute(*otherTerminal, kClearTransferCode);
  // A prepared part keeps its row locks until it is committed or rolled back, so the sale's row
  // stays held from here on.
  holder.Prepare();

  TwoPhaseTransaction transaction({terminal_.get(), central_.get()});
  // Gives the transaction a change in the other database first, so that the failure on the
  // terminal has something to undo there.
  transaction.Execute(*central_, InsertPoints("1", 1));
  // The holder commits only further down in this same thread, so a wait without a limit would hang
  // the test here.
  EXPECT_THROW(transaction.Execute(*terminal_, kClearTransferCode), ERowsLocked);
  // The transaction is over: nothing of it was written, and it takes nothing more.
  EXPECT_THROW(transaction.Execute(*central_, InsertPoints("2", 2)), EDatabaseError);
  holder.Commit();
  // The empty code is the holder's update; the failed transaction contributed nothing.
  EXPECT_EQ(TransferCode(), "");
  EXPECT_TRUE(PointHistory().empty());
}

TEST_F(TwoPhaseTransactionTest, SessionsOutsideTheTransactionAreRefused) {
  auto other = driver_.Connect(db_.Params(SampleDb::Terminal));
  TwoPhaseTransaction transaction({central_.get()});
  // The session comes from the same driver and is in working order; it is refused only because it
  // was not among those given at the start.
  EXPECT_THROW(transaction.Execute(*other, kClearTransferCode), EDatabaseError);

  // Has the session interface but no Firebird attachment behind it, so already the constructor
  // must refuse it.
  class OtherSession final : public db::ISqlSession {
    db::RowSet Query(const Statement&) override { return {}; }
    long long Execute(const Statement&) override { return 0; }
  } notFirebird;
  EXPECT_THROW(TwoPhaseTransaction({&notFirebird}), EDatabaseError);
}

TEST_F(TwoPhaseTransactionTest, AnAttachmentThatIsGoneFailsTheStart) {
  db_.ShutDown(SampleDb::Central);
  // The constructor starts the transaction on every session, so a lost attachment shows here and
  // not at the first statement.
  EXPECT_THROW(TwoPhaseTransaction({terminal_.get(), central_.get()}), EDatabaseError);
  db_.BringOnline(SampleDb::Central);
  // Bringing the database back does not revive the old session, so a new one is needed. The
  // terminal's session is used again below: the failed start must have left it free.
  EXPECT_FALSE(central_->Connected());
  auto central = driver_.Connect(db_.Params(SampleDb::Central));
  TwoPhaseTransaction transaction({terminal_.get(), central.get()});
  transaction.Execute(*terminal_, kClearTransferCode);
  // Commit without a Prepare before it goes through the first phase itself.
  transaction.Commit();
  EXPECT_EQ(TransferCode(), "");
}

TEST_F(TwoPhaseTransactionTest, EveryPartPreparesWithADescriptionGfixReads) {
  auto transaction = Begin();
  transaction->Execute(*terminal_, kClearTransferCode);
  transaction->Execute(*central_, InsertPoints("1", 1));
  transaction->Prepare();
  const db::TransactionDescription description = transaction->Description();
  EXPECT_EQ(description.HostSite, db::HostSite());
  ASSERT_EQ(description.Parts.size(), 2u);
  EXPECT_EQ(description.Parts[0].Location, Location(SampleDb::Terminal));
  EXPECT_EQ(description.Parts[1].Location, Location(SampleDb::Central));
  for (SampleDb which : {SampleDb::Terminal, SampleDb::Central}) {
    // State 1 marks a transaction in limbo. The cast to OCTETS hands over the description's bytes
    // without a character set conversion, which Decode needs.
    const db::RowSet stored = db_.Query(
        which,
        "SELECT RDB$TRANSACTION_ID, CAST(RDB$TRANSACTION_DESCRIPTION AS VARCHAR(2048) CHARACTER"
        " SET OCTETS) FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_STATE = 1");
    ASSERT_EQ(stored.Rows.size(), 1u);
    const std::size_t part = which == SampleDb::Terminal ? 0 : 1;
    // Transaction numbers are counted per database, so the row must carry the number of this
    // database's own part.
    EXPECT_EQ(stored.Rows[0][0].Text, std::to_string(description.Parts[part].Id));
    // Both databases store the same full description, so either one is enough to find the other
    // part.
    EXPECT_EQ(db::TransactionDescription::Decode(stored.Rows[0][1].Text), description);
  }
  // Ended after the first phase, its parts stay prepared; gfix, which waits for a transaction
  // whose owner is still attached, then names every part by the description.
  transaction.reset();
  EXPECT_EQ(db_.LimboCount(SampleDb::Terminal), 1);
  const std::string listed = db_.LimboTransactions(SampleDb::Terminal);
  for (const db::TransactionPart& part : description.Parts) {
    EXPECT_NE(listed.find("Transaction " + std::to_string(part.Id) + "\nhas been prepared."),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("Database Path: " + part.Location), std::string::npos) << listed;
  }
  EXPECT_NE(listed.find("Host Site: " + description.HostSite), std::string::npos) << listed;
  // The owner is gone and no part was committed, so the transaction is rolled back and the code is
  // still 1.
  EXPECT_EQ(Recover(SampleDb::Terminal).Resolved.size(), 1u);
  EXPECT_EQ(TransferCode(), "1");
}

// Firebird forgets each part once it committed: a rollback after the first commit would undo
// only the parts still open. So a commit that fails after every part prepared leaves the part
// prepared, and recovery commits it.
TEST_F(TwoPhaseTransactionTest, ACommitCutOffAfterThePrepareIsLeftPreparedNeverRolledBack) {
  auto transaction = Begin();
  transaction->Execute(*terminal_, kClearTransferCode);
  transaction->Execute(*central_, InsertPoints("7", 7));
  std::vector<std::string> steps;
  // Notes the steps as "step:count", where step 1 is Prepared. The central database goes down at
  // 1:2, when both parts are prepared and none is committed; the terminal's commit then gives 2:1,
  // and the central one fails without a step.
  transaction->OnStep = [&](Step step, int count) {
    steps.push_back(std::to_string(static_cast<int>(step)) + ":" + std::to_string(count));
    if (step == Step::Prepared && count == 2) db_.ShutDown(SampleDb::Central);
  };
  // In doubt rather than failed: one part is already committed, so the caller may not treat the
  // change as undone.
  EXPECT_THROW(transaction->Commit(), ECommitInDoubt);
  EXPECT_EQ(steps, (std::vector<std::string>{"1:1", "1:2", "2:1"}));
  EXPECT_EQ(TransferCode(), "");  // the terminal's part committed
  db_.BringOnline(SampleDb::Central);
  ASSERT_EQ(db_.LimboCount(SampleDb::Central), 1);
  transaction.reset();  // lets nothing be rolled back either
  // Still the same single part: destroying the object did not decide its outcome.
  ASSERT_EQ(db_.LimboCount(SampleDb::Central), 1);

  const db::RecoveryReport report = Recover(SampleDb::Central);
  ASSERT_EQ(report.Resolved.size(), 1u);
  // The terminal's part was committed, so the central one must follow it; a rollback would leave
  // the code cleared without the points.
  EXPECT_TRUE(report.Resolved[0].Committed);
  EXPECT_EQ(report.Left, 0);
  EXPECT_EQ(db_.LimboCount(SampleDb::Central), 0);
  EXPECT_EQ(PointHistory(), std::vector<std::string>{"7|7|:NO_PARAM|"});
}

TEST_F(TwoPhaseTransactionTest, EndingAfterTheFirstPhaseLeavesThePartsPreparedForRecovery) {
  auto transaction = Begin();
  transaction->Execute(*terminal_, kClearTransferCode);
  transaction->Execute(*central_, InsertPoints("1", 1));
  transaction->Prepare();
  // Their owner's attachments still exist (it may still commit them): recovery leaves them.
  db::RecoveryReport report = Recover(SampleDb::Terminal);
  EXPECT_TRUE(report.Resolved.empty());
  // Left counts the transaction that recovery found but did not settle.
  EXPECT_EQ(report.Left, 1);

  transaction.reset();
  EXPECT_EQ(db_.LimboCount(SampleDb::Terminal), 1);
  EXPECT_EQ(db_.LimboCount(SampleDb::Central), 1);
  EXPECT_FALSE(terminal_->Connected());  // closed so that nothing rolls the parts back
  // Once the owner is gone, nothing committed: every part rolls back.
  report = Recover(SampleDb::Terminal);
  // One entry stands for the whole transaction: the run on the terminal also clears the central
  // part, as the two counts below show.
  ASSERT_EQ(report.Resolved.size(), 1u);
  EXPECT_FALSE(report.Resolved[0].Committed);
  EXPECT_EQ(db_.LimboCount(SampleDb::Terminal), 0);
  EXPECT_EQ(db_.LimboCount(SampleDb::Central), 0);
  EXPECT_EQ(TransferCode(), "1");
  EXPECT_TRUE(PointHistory().empty());
}

}  // namespace
