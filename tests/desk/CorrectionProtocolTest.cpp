// The corrections of the loaded sale as the desk writes them, on real sample databases: all or
// nothing over the terminal and the central database, rows held by a transaction in limbo
// settled, lines cut in every message, and a sale corrected meanwhile by another workstation.
// What the databases hold is read back after each outcome the desk reports.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>

#include "db/FirebirdDriver.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/SaleRules.h"
#include "tests/support/CorrectedSale.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/SaleDeskFixture.h"

namespace {

using testing_support::Command;
using testing_support::Entries;
using testing_support::SampleDb;
using testing_support::Texts;
using testing_support::WrittenBy;
using Result = desk::CorrectionOutcome::Result;

class DeskCorrectionTest : public testing_support::SaleDeskFixture {
 protected:
  void QueryCorrectedSale() { EXPECT_EQ(QuerySale("114/03/15", "0001", "00002"), ""); }

  // The command on the loaded sale with this operator's entries.
  desk::CorrectionOutcome Run(Command command) {
    return RunOn(Desk(), command, testing_support::kThisOperator);
  }

  // The command with the entries, as the window passes them on: the member's card with the
  // points the loaded lines earn, the business number, or the invoice kind and number (of the
  // lines of the old number only, by invoice) with the loaded business number.
  static desk::CorrectionOutcome RunOn(desk::SaleDesk& desk, Command command,
                                       const Entries& entries) {
    switch (command) {
      case Command::MemberSave:
        return desk.SaveMember(entries.card, entries.card, desk::EarnedPoints(desk.CDS_Mast));
      case Command::BusinessNumber:
        return desk.SaveBusinessNumber(entries.businessNumber);
      case Command::ByTransaction:
      case Command::ByInvoice:
        return desk.ChangeInvoice(entries.invoiceKind, entries.invoiceNumber,
                                  command == Command::ByInvoice
                                      ? std::optional<std::string>(entries.oldInvoiceNumber)
                                      : std::nullopt,
                                  desk.CDS_Main.FieldByName("CO_NO").AsString());
    }
    return {};
  }

  testing_support::SaleRows rows{databases};
};

class CorrectionCommandTest : public DeskCorrectionTest,
                              public ::testing::WithParamInterface<Command> {};

TEST_P(CorrectionCommandTest, SucceedsWhenTheTerminalSetTheTransferCodeSinceLoading) {
  Create();
  QueryCorrectedSale();
  databases.Execute(SampleDb::Terminal, "UPDATE LOC_MAIN SET TRN_CODE = '2'");
  databases.Execute(SampleDb::Terminal, "UPDATE LOC_MAST SET TRN_CODE = '2'");
  EXPECT_EQ(Run(GetParam()).Ended, Result::Written);
  Texts expected = WrittenBy(GetParam());
  for (std::string& row : expected)  // the rows the command did not write keep the new code
    if (row.back() == '1') row.back() = '2';
  EXPECT_EQ(rows.Written(), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CorrectionCommandTest,
                         ::testing::ValuesIn(testing_support::kEveryCommand),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// ---- Faults ----------------------------------------------------------------------------------

class CorrectionFaultTest
    : public DeskCorrectionTest,
      public ::testing::WithParamInterface<std::tuple<Command, testing_support::Fault>> {};

TEST_P(CorrectionFaultTest, LeavesBothDatabasesAsTheyWereAndWorksOnceTheFaultIsGone) {
  const auto& [command, fault] = GetParam();
  Create();
  QueryCorrectedSale();
  const Texts before = rows.Everything();
  fault.make(databases);
  const desk::CorrectionOutcome outcome = Run(command);
  EXPECT_EQ(outcome.Ended, Result::Failed);
  EXPECT_NE(outcome.Reason.find(fault.error), std::string::npos) << outcome.Reason;
  fault.remove(databases);
  EXPECT_EQ(rows.Everything(), before);

  // The desk goes on working: the same command, once more from the query, writes one set.
  QueryCorrectedSale();
  EXPECT_EQ(Run(command).Ended, Result::Written);
  EXPECT_EQ(rows.Written(), WrittenBy(command));
}

std::string FaultCaseName(
    const ::testing::TestParamInfo<std::tuple<Command, testing_support::Fault>>& info) {
  return std::string(NameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CorrectionFaultTest,
                         ::testing::Combine(::testing::ValuesIn(testing_support::kEveryCommand),
                                            ::testing::Values(testing_support::kHistoryRefused,
                                                              testing_support::kCentralShutDown,
                                                              testing_support::kTerminalShutDown)),
                         FaultCaseName);
// The second terminal statement of the invoice commands: the line update after the header's.
INSTANTIATE_TEST_SUITE_P(InvoiceCommands, CorrectionFaultTest,
                         ::testing::Combine(::testing::Values(Command::ByTransaction,
                                                              Command::ByInvoice),
                                            ::testing::Values(testing_support::kLinesRefused)),
                         FaultCaseName);

// ---- Rows another transaction holds ----------------------------------------------------------

// Another program prepared a two-phase transaction on the sale's rows (a member and a new
// invoice number on every line) and still holds it, about to commit.
class LimboTest : public DeskCorrectionTest {
 protected:
  ~LimboTest() override { EndHolder(); }

  // Forks the holder and waits until its transaction is prepared.
  void StartHolder() {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    holder_ = ::fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      ::alarm(60);  // never outlives a test that went wrong
      ::close(ready[0]);
      ::close(release[1]);
      char done = 0;
      try {
        db::FirebirdDriver driver;
        auto terminal = driver.Connect(databases.Params(SampleDb::Terminal));
        auto central = driver.Connect(databases.Params(SampleDb::Central));
        db::TwoPhaseTransaction transaction(
            {terminal.get(), central.get()},
            {databases.Params(SampleDb::Terminal).Value("Database"),
             databases.Params(SampleDb::Central).Value("Database")});
        const db::catalogue::SaleKey key{"114/03/15", "000100002"};
        transaction.Execute(*terminal, db::catalogue::SetSaleMember(key, "LIMBO", "LIMBO"));
        transaction.Execute(*terminal, db::catalogue::SetItemsInvoiceNumber(key, "LB00000000"));
        transaction.Execute(*central,
                            db::catalogue::InsertBusNumHistory(key, "00000000", "2026/12/15"));
        transaction.Prepare();
        done = 1;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &done, 1);
        [[maybe_unused]] ssize_t got = ::read(release[0], &done, 1);
        ::_exit(0);  // here: the prepared parts stay in limbo
      } catch (...) {
      }
      ::_exit(1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1) << "the holder could not prepare its transaction";
    ::close(ready[0]);
  }

  bool HolderRunning() { return holder_ > 0 && ::waitpid(holder_, nullptr, WNOHANG) == 0; }

  // Ends the holder without a commit (its transaction stays in limbo), and waits until the
  // server let go of its attachments.
  void EndHolder() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (holder_ > 0) {
      ::waitpid(holder_, nullptr, 0);
      databases.WaitUntilDetached(holder_);
    }
    holder_ = -1;
  }

 private:
  pid_t holder_ = -1;
  int release_ = -1;
};

TEST_F(LimboTest, ARunningHolderIsLeftAloneAndTheCorrectionFailsAtOnceOnHeldRows) {
  Create();
  QueryCorrectedSale();
  StartHolder();

  desk::SaleDesk& desk = Desk();
  const desk::CorrectionOutcome outcomes[] = {
      desk.SaveMember("12345", "12345", desk::EarnedPoints(desk.CDS_Mast)),
      desk.ChangeInvoice("7", "CD11111111", desk.CDS_Mast.FieldByName("CO_NAME").AsString(),
                         desk.CDS_Main.FieldByName("CO_NO").AsString())};
  for (const desk::CorrectionOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.Ended, Result::Failed);
    EXPECT_TRUE(outcome.RowsLocked);
  }
  EXPECT_FALSE(desk.LimboNeedsAdministrator());
  // Neither command waited for the holder to end, nor touched its transaction.
  EXPECT_TRUE(HolderRunning());
  EXPECT_EQ(databases.LimboCount(SampleDb::Terminal), 1);
  EXPECT_EQ(databases.LimboCount(SampleDb::Central), 1);

  // Once it stopped for good, the next correction meets its rows, settles it (nothing of it
  // committed: rolled back) and goes on.
  EndHolder();
  EXPECT_EQ(Run(Command::ByInvoice).Ended, Result::Written);
  EXPECT_EQ(rows.Limbo(), 0);
  EXPECT_EQ(rows.Written(), WrittenBy(Command::ByInvoice));
}

// ---- Recovery --------------------------------------------------------------------------------

class RecoveryTest : public DeskCorrectionTest,
                     public ::testing::WithParamInterface<testing_support::Stop> {
 protected:
  void Die(const testing_support::KillPoint& at) {
    ASSERT_EQ(testing_support::DieCorrecting(databases, at), testing_support::ChildEnd::Killed);
    ASSERT_GT(rows.Limbo(), 0);
  }

  // The query log lines that tell of a settled transaction.
  Texts Settled() {
    return testing_support::LinesWith(heard.queryLog, LogTexts().LimboTransactions);
  }

  // "127.0.0.1 committed transactions <n>, <m>" and the sale when it is known.
  void ExpectSettledLine(bool committed, const char* sale) {
    const testing_support::Texts settled = Settled();
    ASSERT_EQ(settled.size(), 1u) << testing::PrintToString(heard.queryLog);
    const desk::DeskTexts texts = LogTexts();
    const std::string start = "127.0.0.1" +
                              (committed ? texts.LimboCommitted : texts.LimboRolledBack) +
                              texts.LimboTransactions;
    EXPECT_EQ(settled[0].rfind(start, 0), 0u) << settled[0];
    EXPECT_NE(settled[0].find(", "), std::string::npos) << settled[0];
    const std::string tail = sale ? texts.LimboSale + sale : "";
    EXPECT_EQ(settled[0].substr(settled[0].size() - tail.size()), tail) << settled[0];
  }

  std::string LoadedBusinessNumber() {
    const Texts numbers = testing_support::ColumnTexts(Desk().CDS_Main, "CO_NO");
    return numbers.size() == 1 ? numbers[0] : testing::PrintToString(numbers);
  }
};

// The program that ran the correction is gone; the next one starts and queries the sale.
TEST_P(RecoveryTest, TheNextProgramSettlesItWhenItAttachesAndLoadsTheSale) {
  const testing_support::Stop& stop = GetParam();
  Create();
  const Texts before = rows.Written();
  Die(stop.at);
  QueryCorrectedSale();
  ExpectSettledLine(stop.committed, nullptr);
  EXPECT_EQ(rows.Limbo(), 0);
  EXPECT_EQ(rows.Written(), stop.committed ? WrittenBy(Command::BusinessNumber) : before);
  EXPECT_EQ(LoadedBusinessNumber(), stop.committed ? "10000004" : "12345675");
}

INSTANTIATE_TEST_SUITE_P(Stops, RecoveryTest, ::testing::ValuesIn(testing_support::kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// The desk keeps its attachments between commands: a command that meets the rows a correction
// of another program left prepared settles them and goes on. (A part committed on the terminal
// holds only the central history row; the next start settles it, as above.)
class HeldRowsTest : public RecoveryTest {};

TEST_P(HeldRowsTest, TheQueryThatMeetsThemSettlesThemAndLoadsTheSale) {
  Create();
  const Texts before = rows.Written();
  QueryCorrectedSale();
  Die(GetParam().at);
  QueryCorrectedSale();
  ExpectSettledLine(false, "114/03/15 000100002");
  EXPECT_EQ(LoadedBusinessNumber(), "12345675");
  EXPECT_EQ(rows.Limbo(), 0);
  EXPECT_EQ(rows.Written(), before);
}

TEST_P(HeldRowsTest, TheCorrectionThatMeetsThemSettlesThemAndIsWritten) {
  Create();
  QueryCorrectedSale();
  Die(GetParam().at);
  EXPECT_EQ(Run(Command::BusinessNumber).Ended, Result::Written);
  ExpectSettledLine(false, "114/03/15 000100002");
  EXPECT_EQ(rows.Limbo(), 0);
  EXPECT_EQ(rows.Written(), WrittenBy(Command::BusinessNumber));
}

INSTANTIATE_TEST_SUITE_P(Stops, HeldRowsTest,
                         ::testing::Values(testing_support::kStops[0], testing_support::kStops[1]),
                         [](const auto& info) { return std::string(info.param.name); });

// The central server's line drops at each message of a business number correction in turn: a
// cut before the commits fails the correction and writes nothing; a cut in the commit phase is
// in doubt, never written nor failed, and the next query settles it.
class CentralLineTest : public RecoveryTest {
 protected:
  CentralLineTest() {
    const std::string location =
        "127.0.0.1/" + std::to_string(relay.Port()) + ":" + databases.CentralPath();
    services.LoadProfile = [load = services.LoadProfile, location](const std::string& name) {
      db::ParamList params = load(name);
      params.SetValue("Database", location);
      return params;
    };
  }

  void Undo() {
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAIN SET CO_NO = '12345675', TRN_CODE = '1'"
                      " WHERE SAL_NO = '000100002'");
    databases.Execute(SampleDb::Central, "DELETE FROM BUSNUM_PACK_HIST");
  }

  testing_support::CuttingRelay relay;
};

TEST_F(CentralLineTest, ACutBeforeTheCommitsFailsAndOneInThemIsInDoubtUntilTheNextQuery) {
  Create();
  const Texts before = rows.Written();
  QueryCorrectedSale();
  const long start = relay.Messages();
  ASSERT_EQ(Run(Command::BusinessNumber).Ended, Result::Written);
  const long messages = relay.Messages() - start;
  Undo();

  int inDoubt = 0, failed = 0;
  // A message is what the relay reads at once; the client sends some calls along with the next,
  // so the count may vary by a few from one run to the next.
  for (long k = 1; k <= messages + 3; ++k) {
    SCOPED_TRACE("cut at message " + std::to_string(k) + " of " + std::to_string(messages));
    QueryCorrectedSale();
    const std::size_t settledBefore = Settled().size();
    relay.CutAtMessage(k);
    const desk::CorrectionOutcome outcome = Run(Command::BusinessNumber);
    relay.CutAtMessage(0);
    QueryCorrectedSale();
    EXPECT_EQ(rows.Limbo(), 0);
    if (outcome.Ended == Result::Written) {  // past the correction's last message
      EXPECT_EQ(rows.Written(), WrittenBy(Command::BusinessNumber));
    } else if (outcome.Ended == Result::InDoubt) {
      ++inDoubt;
      // The terminal's part committed first; recovery commits the central one.
      EXPECT_EQ(rows.Written(), WrittenBy(Command::BusinessNumber));
      EXPECT_EQ(Settled().size(), settledBefore + 1);
      EXPECT_EQ(LoadedBusinessNumber(), "10000004");
    } else {
      ++failed;
      EXPECT_EQ(outcome.Ended, Result::Failed);
      EXPECT_EQ(rows.Written(), before);
    }
    Undo();
  }
  EXPECT_GE(inDoubt, 1);
  EXPECT_GE(failed, 1);
}

// ---- Corrections onto the sale as it was loaded --------------------------------------------

// Two workstations on one sale: this desk (A) and another one (B), with echoes of its own.
class StaleSaleTest : public DeskCorrectionTest, public ::testing::WithParamInterface<Command> {
 protected:
  // B queries sale 00002 and runs the command with its operator's values.
  void OtherCorrects(Command command) {
    desk::DeskServices others = services;
    others.Echo = std::make_shared<testing_support::ScriptedEchoClient>();
    desk::SaleDesk other(others, LogTexts());
    other.ReadSettings("D:\\PROG\\DATA\\POS_LOC.GDB");
    ASSERT_EQ(Query(other, "114/03/15", "0001", "00002"), "");
    EXPECT_EQ(RunOn(other, command, testing_support::kOtherOperator).Ended, Result::Written);
  }

  // What the desk holds of the sale: its header and its lines.
  Texts Loaded() {
    Texts loaded = testing_support::RowTexts(Desk().CDS_Main);
    for (const std::string& line : testing_support::RowTexts(Desk().CDS_Mast))
      loaded.push_back(line);
    return loaded;
  }
};

TEST_P(StaleSaleTest, AStaleSaleIsRefusedFetchedAgainAndThenCorrected) {
  const Command command = GetParam();
  Create();
  QueryCorrectedSale();
  OtherCorrects(command);
  const Texts byOther = rows.Everything();
  ASSERT_NE(byOther, Texts{});
  ASSERT_EQ(rows.HistoryRows(), 1u);

  const desk::CorrectionOutcome refused = Run(command);
  EXPECT_EQ(refused.Ended, Result::Refused);
  EXPECT_FALSE(refused.ReloadFailure);
  EXPECT_EQ(rows.Everything(), byOther);
  EXPECT_EQ(rows.HistoryRows(), 1u);
  // The sale was fetched again: the desk holds what a new query of the sale reads.
  const Texts loaded = Loaded();
  QueryCorrectedSale();
  EXPECT_EQ(Loaded(), loaded);

  // Now A sees B's correction and may write over it (the invoice is named by the number B gave
  // it).
  Entries again = testing_support::kThisOperator;
  again.oldInvoiceNumber = testing_support::kOtherOperator.invoiceNumber;
  EXPECT_EQ(RunOn(Desk(), command, again).Ended, Result::Written);
  const Texts expected = WrittenBy(command);
  const Texts written = rows.Written();
  EXPECT_EQ(Texts(written.begin(), written.begin() + 4),
            Texts(expected.begin(), expected.begin() + 4));
  EXPECT_EQ(rows.HistoryRows(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, StaleSaleTest,
                         ::testing::ValuesIn(testing_support::kEveryCommand),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_F(DeskCorrectionTest, TwoMemberSavesOnOneLoadBothSucceed) {
  Create();
  QueryCorrectedSale();
  for (const char* card : {"12345", "8800000002"}) {
    Entries entries = testing_support::kThisOperator;
    entries.card = card;
    EXPECT_EQ(RunOn(Desk(), Command::MemberSave, entries).Ended, Result::Written) << card;
  }
  EXPECT_EQ(rows.Header("CST_NO || '|' || IC_CARD", "000100002"), "8800000002|8800000002");
  EXPECT_EQ(rows.History("POINT_PACK_HIST"),
            (Texts{"114/03/15|000100002|12345|499|2026/12/15|",
                   "114/03/15|000100002|8800000002|499|2026/12/15|"}));
}

// A null is compared as null: it matches only a null, never the empty text.
TEST_F(DeskCorrectionTest, AMemberLoadedAsNullComparesAsNull) {
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = NULL, IC_CARD = NULL WHERE SAL_NO = '000100002'");
  Create();
  QueryCorrectedSale();
  ASSERT_TRUE(Desk().CDS_Main.FieldByName("CST_NO").IsNull());
  EXPECT_EQ(Run(Command::MemberSave).Ended, Result::Written);
  EXPECT_EQ(rows.Header("CST_NO || '|' || IC_CARD", "000100002"), "12345|12345");

  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = NULL, IC_CARD = NULL WHERE SAL_NO = '000100002'");
  QueryCorrectedSale();
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_MAIN SET CST_NO = '' WHERE SAL_NO = '000100002'");
  EXPECT_EQ(Run(Command::MemberSave).Ended, Result::Refused);
  EXPECT_EQ(
      rows.Header("COALESCE(CST_NO, '<null>') || '|' || COALESCE(IC_CARD, '<null>')", "000100002"),
      "|<null>");
  EXPECT_EQ(rows.History("POINT_PACK_HIST").size(), 1u);
}

// By transaction every line is compared with the number it was loaded with, also a null one.
TEST_F(DeskCorrectionTest, ALineLoadedAsNullComparesAsNull) {
  databases.Execute(
      SampleDb::Terminal,
      "UPDATE LOC_MAST SET CO_NAME = NULL WHERE SAL_NO = '000100002' AND SAL_SEQ = 2");
  Create();
  QueryCorrectedSale();
  EXPECT_EQ(Run(Command::ByTransaction).Ended, Result::Written);
  EXPECT_EQ(rows.Written(), WrittenBy(Command::ByTransaction));
}

}  // namespace
