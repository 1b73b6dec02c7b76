// Reads kept between queries on the local Firebird server: the attachment's kept read-only,
// read-committed transaction (what others commit shows at the next query, garbage collection
// is not held back) and its kept prepared statements (prepared again when the tables changed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "db/Catalogue.h"
#include "db/FirebirdAttachment.h"
#include "db/FirebirdDriver.h"
#include "db/SqlConnection.h"
#include "db/TwoPhaseTransaction.h"
#include "tests/support/FirebirdFixture.h"

namespace {

using db::Statement;
using testing_support::FirebirdFixture;
using testing_support::SampleDb;

const db::catalogue::SaleKey kSale{"114/03/15", "000100002"};
const Statement kTransaction{"SELECT CURRENT_TRANSACTION FROM RDB$DATABASE", {}};

long long Number(const db::RowSet& rows, std::size_t column = 0) {
  return static_cast<long long>(rows.Rows.at(0).at(column).Number);
}

std::vector<std::string> FieldNames(const db::RowSet& rows) {
  std::vector<std::string> names;
  for (const db::TFieldDef& field : rows.Fields) names.push_back(field.Name);
  return names;
}

// A number gstat prints after `label`, e.g. "Oldest active" or "total versions:".
long long GstatNumber(const std::string& output, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(output, match, std::regex(label + "[\\s:]*([0-9]+)")))
    throw std::runtime_error("gstat printed no " + label + ":\n" + output);
  return std::stoll(match[1]);
}

class KeptReadsTest : public ::testing::Test {
 protected:
  KeptReadsTest() { terminal_.Params = db_.Params(SampleDb::Terminal); }

  // The old versions of LOC_MAIN's rows that gstat counts.
  long long LocMainVersions() {
    return GstatNumber(db_.Gstat(SampleDb::Terminal, {"-r", "-t", "LOC_MAIN"}), "total versions");
  }

  // Reads every LOC_MAIN row from another attachment (which lets the server collect what no
  // transaction needs) until gstat counts no old version; false when some stay for 10 s.
  bool OldVersionsCollected() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      db_.Query(SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAIN");
      if (LocMainVersions() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  void UpdateHeaderTimes(int times) {
    for (int i = 0; i < times; ++i)
      db_.Execute(SampleDb::Terminal,
                  "UPDATE LOC_MAIN SET TRN_CODE = :CODE WHERE SAL_DATE = :D AND SAL_NO = :N",
                  {{"CODE", "U" + std::to_string(i)}, {"D", kSale.SalDate}, {"N", kSale.SalNo}});
  }

  FirebirdFixture db_;
  std::shared_ptr<db::FirebirdDriver> driver_ = std::make_shared<db::FirebirdDriver>();
  db::TSQLConnection terminal_{"terminal", driver_};
};

TEST_F(KeptReadsTest, TheKeptTransactionHoldsBackNoGarbageCollection) {
  db::ReadScope reads(terminal_);
  const long long kept = Number(terminal_.Query(kTransaction));
  terminal_.Query(db::catalogue::SaleHeader(kSale));

  UpdateHeaderTimes(5);
  EXPECT_EQ(terminal_.Query(db::catalogue::SaleHeader(kSale)).Rows.at(0).at(21).Text, "U4");
  EXPECT_EQ(Number(terminal_.Query(kTransaction)), kept);  // still the same transaction

  // The oldest active and oldest snapshot transaction have moved past the kept one...
  const std::string header = db_.Gstat(SampleDb::Terminal, {"-h"});
  EXPECT_GT(GstatNumber(header, "Oldest active"), kept) << header;
  EXPECT_GT(GstatNumber(header, "Oldest snapshot"), kept) << header;
  const db::RowSet oldest = db_.Query(
      SampleDb::Terminal, "SELECT MON$OLDEST_ACTIVE, MON$OLDEST_SNAPSHOT FROM MON$DATABASE");
  EXPECT_GT(Number(oldest, 0), kept);
  EXPECT_GT(Number(oldest, 1), kept);
  // ... and the versions the updates left behind are collected while it stays open.
  EXPECT_TRUE(OldVersionsCollected()) << LocMainVersions() << " old versions stay";
}

// What the check above tells apart: a transaction that does hold back the oldest active one (a
// writing read-committed transaction, as a correction's) keeps the old versions.
TEST_F(KeptReadsTest, AWritingTransactionKeptOpenWouldHoldBackGarbageCollection) {
  db::firebird::Attachment attachment(db_.Params(SampleDb::Terminal).Value("Database"),
                                      db_.Params(SampleDb::Terminal).Value("User_Name"),
                                      db_.Password(), {}, [](std::string text) { return text; });
  const std::string parameters = db::firebird::TransactionParameters(true);
  isc_tr_handle writing = 0;
  ISC_STATUS_ARRAY status;
  ASSERT_EQ(
      isc_start_transaction(status, &writing, 1, attachment.Handle(),
                            static_cast<unsigned short>(parameters.size()), parameters.data()),
      0);
  UpdateHeaderTimes(3);
  db_.Query(SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAIN");
  EXPECT_GT(LocMainVersions(), 0);
  isc_rollback_transaction(status, &writing);
  EXPECT_TRUE(OldVersionsCollected());
}

// Firebird 3 runs a kept prepared statement on with the columns the tables had at its prepare
// (a column another attachment added is missing, a dropped one still read); the first read of a
// group prepares it again, so each query shows what a fresh prepare shows.
TEST_F(KeptReadsTest, AColumnAddedOrDroppedBetweenTwoQueriesShowsAtTheNextQuery) {
  const Statement items = db::catalogue::SaleItems(kSale);
  // A count, as the limbo check at every attach, reads the stamp along.
  EXPECT_EQ(terminal_.Session().Count({"SELECT COUNT(*) FROM LOC_PDC", {}}), 7);
  std::vector<std::string> before;
  {
    db::ReadScope reads(terminal_);
    before = FieldNames(terminal_.Query(items));
  }
  ASSERT_EQ(before.size(), 19 + 2u);  // LOC_MAST's own columns, PDC_NAME, BAT_NAME
  db_.Execute(SampleDb::Terminal, "ALTER TABLE LOC_MAST ADD EXTRA_NOTE VARCHAR(10)");
  db_.Execute(SampleDb::Terminal, "UPDATE LOC_MAST SET EXTRA_NOTE = 'noted'");

  // Outside a group the kept statement is not checked: what Firebird 3 does with it.
  EXPECT_EQ(FieldNames(terminal_.Query(items)), before);

  std::vector<std::string> added = before;
  added.insert(added.end() - 2, "EXTRA_NOTE");
  {
    db::ReadScope reads(terminal_);
    const db::RowSet rows = terminal_.Query(items);
    EXPECT_EQ(FieldNames(rows), added);
    ASSERT_EQ(rows.Rows.size(), 3u);
    EXPECT_EQ(rows.Rows[0][added.size() - 3].Text, "noted");
  }
  db_.Execute(SampleDb::Terminal, "ALTER TABLE LOC_MAST DROP EXTRA_NOTE");
  {
    db::ReadScope reads(terminal_);
    EXPECT_EQ(FieldNames(terminal_.Query(items)), before);
  }
}

TEST_F(KeptReadsTest, TheReloadAfterEachCorrectionShowsTheWrittenValues) {
  db::TSQLConnection central("central", driver_);
  central.Params = db_.Params(SampleDb::Central);
  db::TSQLQuery onTerminal(terminal_);
  db::TSQLQuery onCentral(central);
  struct Case {
    Statement correction;
    std::size_t column;  // of the header
    const char* written;
  };
  const Case cases[] = {
      {db::catalogue::SetSaleMember(kSale, "M9", "CARD9"), 39, "CARD9"},
      {db::catalogue::SetSaleBusinessNumber(kSale, "04595257"), 3, "04595257"},
      {db::catalogue::SetSaleInvoiceKind(kSale, "7"), 38, "7"},
  };
  db::ReadScope reads(terminal_);
  for (const Case& c : cases) {
    terminal_.Query(db::catalogue::SaleHeader(kSale));  // loaded, as the window has it
    db::ExecuteInOneTransaction(
        {{&onTerminal, c.correction, 1},
         {&onCentral, db::catalogue::InsertBusNumHistory(kSale, "04595257", "2026/12/16")}});
    const db::RowSet reloaded = terminal_.Query(db::catalogue::SaleHeader(kSale));
    EXPECT_EQ(reloaded.Rows.at(0).at(c.column).Text.substr(0, std::strlen(c.written)), c.written)
        << c.correction.Sql;
    EXPECT_EQ(reloaded.Rows.at(0).at(21).Text, "") << c.correction.Sql;  // TRN_CODE cleared
  }
  ASSERT_EQ(terminal_.Query(db::catalogue::SaleItems(kSale)).Rows.size(), 3u);
  db::ExecuteInOneTransaction(
      {{&onTerminal, db::catalogue::SetItemsInvoiceNumber(kSale, "AB12345678"), 3},
       {&onCentral, db::catalogue::InsertBusNumHistory(kSale, "", "2026/12/16")}});
  const db::RowSet reloaded = terminal_.Query(db::catalogue::SaleItems(kSale));
  ASSERT_EQ(reloaded.Rows.size(), 3u);
  for (const auto& line : reloaded.Rows) EXPECT_EQ(line.at(4).Text, "AB12345678");
}

// A forced shutdown ends the attachment under its kept transaction and statements: the read
// fails, the connection sees the server gone (not silent), and a read that may be sent again is
// tried once more on a fresh attachment, which the server refuses with its reason.
TEST_F(KeptReadsTest, AShutDownUnderTheKeptTransactionEndsTheReadWithTheServersReason) {
  db::ReadScope reads(terminal_);
  terminal_.Query(kTransaction);
  db_.ShutDown(SampleDb::Terminal);

  db::ISqlSession& session = terminal_.Session();
  EXPECT_THROW(session.Query(kTransaction), db::EDatabaseError);
  EXPECT_FALSE(session.Connected());
  EXPECT_FALSE(session.Abandoned());

  terminal_.RetryLostQueries = true;
  try {
    terminal_.Query(kTransaction);
    ADD_FAILURE() << "a read on a database shut down succeeded";
  } catch (const db::EDatabaseError& refused) {
    EXPECT_NE(std::string(refused.what()).find("shutdown"), std::string::npos) << refused.what();
  }
}

}  // namespace
