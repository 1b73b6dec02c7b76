// The search of one day over many terminals: whole searches against the local Firebird server
// with real echoes, the terminals reached through relays of the test's own and a far host that
// never answers.
#include "desk/TerminalSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "db/FirebirdDriver.h"
#include "platform/Big5.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FarHost.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/SearchRecorder.h"
#include "tests/support/TcpRelay.h"

namespace {

using desk::SearchText;
using desk::TerminalSelection;
using desk::TerminalState;
using testing_support::AddSale;
using testing_support::AddTerminal;
using testing_support::FarHostNetwork;
using testing_support::FirebirdFixture;
using testing_support::NetworkNamespaceVisit;
using testing_support::RunQuietly;
using testing_support::SampleDb;
using testing_support::SearchSale;
using testing_support::TcpRelay;
using Clock = std::chrono::steady_clock;

const std::string kDay = "114/05/20";
const std::string kWu = "\xA4\x61";  // 兀: its second byte is the letter a
const std::string kYi = "\xA4\x41";  // 乙: the same first byte, the letter A second

// ---- Whole searches ------------------------------------------------------------------------

using Recorder = testing_support::SearchRecorder;

class TerminalSearchTest : public ::testing::Test {
 protected:
  desk::SearchSettings Settings(const db::ParamList& central) {
    desk::SearchSettings settings;
    settings.Driver = std::make_shared<db::FirebirdDriver>();
    settings.Central = central;
    settings.Reach.PosLoc = databases.TerminalPath();
    settings.Reach.Timeouts.ConnectSeconds = 2;
    settings.Reach.Timeouts.CallSeconds = 5;
    settings.NewEchoClient = [] { return std::make_shared<platform::TIdIcmpClient>(); };
    return settings;
  }

  // Runs a search to its end (a bound on a hang, not a timing).
  std::vector<std::string> Search(desk::SearchSettings settings, const std::string& terminals,
                                  const std::string& text) {
    desk::TerminalSearch search(std::move(settings), recorder);
    search.Start(kDay, TerminalSelection::Parse(terminals), SearchText(text));
    EXPECT_TRUE(recorder.WaitFinished(std::chrono::seconds(60)));
    return recorder.Found();
  }

  // Attachments of others than the fixture itself to the terminal database.
  int OtherAttachments() {
    const db::RowSet rows =
        databases.Query(SampleDb::Terminal,
                        "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0"
                        " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    return static_cast<int>(rows.Rows.at(0).at(0).Number);
  }
  bool WaitNoOtherAttachment() {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (OtherAttachments() > 0)
      if (Clock::now() > end)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }

  FirebirdFixture databases;
  Recorder recorder;
};

// A text with quotes, wildcards of LIKE and Big5 characters is bound and taken as it stands.
TEST_F(TerminalSearchTest, TextIsBoundAndTakenAsItStands) {
  AddTerminal(databases, "0001", "127.0.0.1");
  AddSale(databases, {"000100101", 10, "O'B%_1", {}, {"QQ00000001"}});
  AddSale(databases, {"000100102", 20, "OXB%Z1", {}, {"QQ00000002"}});
  AddSale(databases, {"000100103", 30, kWu + "77", {}, {}});
  AddSale(databases, {"000100104", 40, kYi + "77", {}, {}});
  AddSale(databases, {"000100105", 50, {}, {}, {kWu + "INV0001"}});
  AddSale(databases, {"000100106", 60, "WLxy", "'; DROP", {}});
  auto rows = [&] {
    return databases
        .Query(SampleDb::Terminal,
               "SELECT (SELECT COUNT(*) FROM LOC_MAIN WHERE TRN_CODE = ''),"
               " (SELECT COUNT(*) FROM LOC_MAST) FROM RDB$DATABASE")
        .Rows;
  };
  const auto rowsBefore = rows();
  struct Case {
    std::string Typed;
    std::vector<std::string> Found;
  };
  const Case cases[] = {
      {"O'B%_", {"0001|000100101|10"}},
      {"%", {}},
      {"_", {}},
      {"O_B", {}},
      {kWu, {"0001|000100103|30", "0001|000100105|50"}},
      {kYi + "7", {"0001|000100104|40"}},
      {"wlXY", {"0001|000100106|60"}},
      {"'; drop", {"0001|000100106|60"}},
      {"40", {"0001|000100104|40"}},
      {"qq0000000", {"0001|000100101|10", "0001|000100102|20"}},
  };
  for (const Case& c : cases) {
    Recorder fresh;
    desk::TerminalSearch search(Settings(databases.Params(SampleDb::Central)), fresh);
    search.Start(kDay, TerminalSelection::Parse("0001"), SearchText(c.Typed));
    ASSERT_TRUE(fresh.WaitFinished(std::chrono::seconds(60)));
    EXPECT_EQ(fresh.Error(), "");
    EXPECT_EQ(fresh.Found(), c.Found) << platform::big5::ToUtf8(c.Typed);
  }
  const auto rowsAfter = rows();
  EXPECT_EQ(rowsAfter.at(0).at(0).Text, rowsBefore.at(0).at(0).Text);  // nothing written
  EXPECT_EQ(rowsAfter.at(0).at(1).Text, rowsBefore.at(0).at(1).Text);
}

// Terminal numbers of every length, as MCH_NO (CHAR(4)) holds them: each terminal's sales are
// the ones whose SAL_NO is its number and five characters more (sale 123400001 begins with 12
// but is terminal 1234's), found whole and by sale number, in ranges and in lists.
TEST_F(TerminalSearchTest, FindsTheSalesOfTerminalNumbersOfEveryLength) {
  for (const char* terminal : {"12", "A1", "0099"}) AddTerminal(databases, terminal, "127.0.0.1");
  AddSale(databases, {"000100001", 11, {}, {}, {}});
  AddSale(databases, {"1200001", 12, {}, {}, {}});
  AddSale(databases, {"1200002", 13, {}, {}, {}});
  AddSale(databases, {"A100001", 14, {}, {}, {}});
  AddSale(databases, {"009900001", 15, {}, {}, {}});
  AddSale(databases, {"123400001", 16, {}, {}, {}});
  struct Case {
    const char* Terminals;
    const char* Text;
    std::vector<std::string> Listed, Found;
  };
  // clang-format off
  const Case cases[] = {
      {"12",           "",      {"12"},                  {"12|1200001|12", "12|1200002|13"}},
      {"12",           "00002", {"12"},                  {"12|1200002|13"}},
      {"12",           "12",    {"12"},                  {"12|1200001|12"}},  // the amount
      {"10-15",        "",      {"12"},                  {"12|1200001|12", "12|1200002|13"}},
      {"0001,12",      "",      {"0001", "12"},          {"0001|000100001|11", "12|1200001|12",
                                                          "12|1200002|13"}},
      {"A1",           "00001", {"A1"},                  {"A1|A100001|14"}},
      {"0090-0099,A1", "",      {"0099", "A1"},          {"0099|009900001|15", "A1|A100001|14"}},
      {"",             "00001", {"0001", "0002", "0003", "0012", "0099", "12", "A1"},
                                {"0001|000100001|11", "0099|009900001|15", "12|1200001|12",
                                 "A1|A100001|14"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Recorder fresh;
    desk::TerminalSearch search(Settings(databases.Params(SampleDb::Central)), fresh);
    search.Start(kDay, TerminalSelection::Parse(c.Terminals), SearchText(c.Text));
    ASSERT_TRUE(fresh.WaitFinished(std::chrono::seconds(60)));
    EXPECT_EQ(fresh.Error(), "");
    std::vector<std::string> listed;
    for (const desk::TerminalStatus& status : fresh.Statuses()) {
      listed.push_back(status.MchNo);
      if (!status.Address.empty()) {
        EXPECT_EQ(status.State, TerminalState::Found) << status.MchNo << " " << status.Reason;
      }
    }
    EXPECT_EQ(listed, c.Listed) << c.Terminals;
    std::vector<std::string> found = fresh.Found();
    for (std::string& row : found) std::erase(row, ' ');  // SAL_NO is CHAR(9)
    EXPECT_EQ(found, c.Found) << c.Terminals << " / " << c.Text;
  }
}

TEST_F(TerminalSearchTest, CentralDatabaseThatCannotBeReadEndsTheSearchWithItsReason) {
  Search(Settings(databases.UnreachableCentralParams()), "", "X");
  EXPECT_NE(recorder.Error(), "");
  EXPECT_TRUE(recorder.Statuses().empty());
}

// The driver of the search, muting a relay once an attachment through it has opened: the line
// of that terminal falls silent while its statement runs.
class SilencingDriver final : public db::ISqlDriver {
 public:
  SilencingDriver(TcpRelay& relay, std::string address)
      : relay_(relay), address_(std::move(address)) {}
  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList& params) override {
    std::unique_ptr<db::ISqlSession> session = driver_.Connect(params);
    if (params.Value("Database").starts_with(address_ + ":")) relay_.Mute();
    return session;
  }
  void SetTimeouts(const db::NetTimeouts& timeouts) override { driver_.SetTimeouts(timeouts); }

 private:
  db::FirebirdDriver driver_;
  TcpRelay& relay_;
  std::string address_;
};

// A statement waiting on a silent line is abandoned by the cancel at once, long before its call
// time-out: the connection is closed from this side, and once the line carries again the
// server has nothing left of the attachment.
TEST_F(TerminalSearchTest, CancelAbandonsAStatementWaitingOnASilentLine) {
  TcpRelay relay("127.23.2.1", 3050);
  AddTerminal(databases, "0031", "127.23.2.1");
  desk::SearchSettings settings = Settings(databases.Params(SampleDb::Central));
  settings.Driver = std::make_shared<SilencingDriver>(relay, "127.23.2.1");
  settings.Reach.Timeouts.CallSeconds = 10;
  desk::TerminalSearch search(std::move(settings), recorder);
  search.Start(kDay, TerminalSelection::Parse("0031"), SearchText(""));
  const Clock::time_point bound = Clock::now() + std::chrono::seconds(10);
  while (OtherAttachments() == 0 && Clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(OtherAttachments(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the statement is on its way
  ASSERT_EQ(recorder.Statuses().at(0).State, TerminalState::Searching);

  const Clock::time_point cancelled = Clock::now();
  search.Cancel();
  search.Wait();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - cancelled).count(), 3.0);
  relay.Mute(false);
  EXPECT_TRUE(WaitNoOtherAttachment());
  EXPECT_EQ(recorder.Statuses().at(0).State, TerminalState::Searching);  // nothing told since
}

// The driver of the search, counting the sessions open at the same time.
class CountingDriver final : public db::ISqlDriver {
 public:
  class Session final : public db::ISqlSession {
   public:
    Session(std::unique_ptr<db::ISqlSession> session, CountingDriver& driver)
        : session_(std::move(session)), driver_(driver) {}
    ~Session() override {
      std::lock_guard<std::mutex> lock(driver_.mutex_);
      --driver_.open_;
    }
    db::RowSet Query(const db::Statement& statement) override { return session_->Query(statement); }
    long long Execute(const db::Statement& statement) override {
      return session_->Execute(statement);
    }

   private:
    std::unique_ptr<db::ISqlSession> session_;
    CountingDriver& driver_;
  };

  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList& params) override {
    auto session = std::make_unique<Session>(driver_.Connect(params), *this);
    std::lock_guard<std::mutex> lock(mutex_);
    most_ = std::max(most_, ++open_);
    return session;
  }
  void SetTimeouts(const db::NetTimeouts& timeouts) override { driver_.SetTimeouts(timeouts); }
  int Most() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_;
  }

 private:
  db::FirebirdDriver driver_;
  std::mutex mutex_;
  int open_ = 0;
  int most_ = 0;
};

TEST_F(TerminalSearchTest, SearchesAtMostParallelTerminalsAtOnce) {
  for (int n = 21; n <= 32; ++n) AddTerminal(databases, "00" + std::to_string(n), "127.0.0.1");
  AddSale(databases, {"002700001", 77, "CARD77", {}, {}});
  auto driver = std::make_shared<CountingDriver>();
  desk::SearchSettings settings = Settings(databases.Params(SampleDb::Central));
  settings.Driver = driver;
  settings.Parallel = 3;
  EXPECT_EQ(Search(settings, "0021-0032", "card7"),
            (std::vector<std::string>{"0027|002700001|77"}));
  EXPECT_LE(driver->Most(), 3);
  EXPECT_GE(driver->Most(), 2);  // they did run side by side
  for (const desk::TerminalStatus& status : recorder.Statuses())
    EXPECT_EQ(status.State, TerminalState::Found) << status.MchNo << " " << status.Reason;
}

// Twenty terminals on a network of the test's own: the central database and sixteen terminals
// through relays on loopback addresses of the near namespace (the search runs there), two
// without an address, one whose link fails (no host at its address), one that never answers
// (a far host that answers echoes but drops every TCP answer).
class TwentyTerminalsTest : public TerminalSearchTest {
 protected:
  static constexpr const char* kNoHost = "198.18.0.9";

  void SetUp() override {
    const std::string unavailable = network.Create();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_TRUE(RunQuietly("ip -n " + network.Far() + " rule add ipproto tcp table 100 pref 100"));
    ASSERT_TRUE(RunQuietly("ip -n " + network.Far() + " route add blackhole default table 100"));
    central = std::make_unique<TcpRelay>("127.23.0.250", 3050, network.Near());
    for (int n = 1; n <= 20; ++n) {
      char mchNo[8];
      std::snprintf(mchNo, sizeof mchNo, "%04d", n);
      std::optional<std::string> address = "127.23.0." + std::to_string(n);
      if (n == 3) address = "";
      if (n == 7) address = std::nullopt;
      if (n == 5) address = kNoHost;
      if (n == 9) address = FarHostNetwork::kFarAddress;
      if (address && address->starts_with("127."))
        relays.push_back(std::make_unique<TcpRelay>(*address, 3050, network.Near()));
      AddTerminal(databases, mchNo, address);
    }
    AddSale(databases, {"000200001", 120, {}, {}, {"ZX11112222"}});
    AddSale(databases, {"001200004", 340, {}, {}, {"ZX11113333", "ZX11114444"}});
    AddSale(databases, {"001500002", 560, "zx1111a", {}, {"AA00000001"}});
    AddSale(databases, {"001600001", 780, {}, {}, {"AZX1111000"}});
    AddSale(databases, {"000400001", 910, {}, "ZX111", {"BB00000001"}});
    AddSale(databases, {"000900001", 990, {}, {}, {"ZX11119999"}});  // never reached
  }

  desk::SearchSettings NearSettings(bool linkDetection) {
    db::ParamList params = databases.Params(SampleDb::Central);
    params.SetValue("Database", "127.23.0.250:" + databases.CentralPath());
    desk::SearchSettings settings = Settings(params);
    settings.Reach.LinkDetection = linkDetection;
    return settings;
  }

  std::map<std::string, std::string> States() {
    std::map<std::string, std::string> states;
    for (const desk::TerminalStatus& status : recorder.Statuses()) {
      std::string& state = states[status.MchNo];
      switch (status.State) {
        case TerminalState::Found:
          state = "found " + std::to_string(status.Found);
          break;
        case TerminalState::NoAddress:
          state = "no address";
          break;
        case TerminalState::LinkFailed:
          state = "link failed";
          break;
        case TerminalState::TimedOut:
          state = "timed out";
          break;
        case TerminalState::ConnectFailed:
          state = "connect failed";
          break;
        default:
          state = "other " + std::to_string(static_cast<int>(status.State)) + " " + status.Reason;
      }
    }
    return states;
  }

  FarHostNetwork network;
  std::unique_ptr<TcpRelay> central;
  std::vector<std::unique_ptr<TcpRelay>> relays;
};

TEST_F(TwentyTerminalsTest, FindsEachMatchingSaleOnceAndTellsWhyEachOtherTerminalFailed) {
  std::vector<std::string> found;
  {
    NetworkNamespaceVisit onTheNetwork(network.Near());
    found = Search(NearSettings(true), "", "zx1111");
  }
  EXPECT_EQ(recorder.Error(), "");
  EXPECT_EQ(found, (std::vector<std::string>{"0002|000200001|120", "0012|001200004|340",
                                             "0015|001500002|560"}));
  std::map<std::string, std::string> expected;
  for (int n = 1; n <= 20; ++n) {
    char mchNo[8];
    std::snprintf(mchNo, sizeof mchNo, "%04d", n);
    expected[mchNo] = "found 0";
  }
  expected["0002"] = expected["0012"] = expected["0015"] = "found 1";
  expected["0003"] = expected["0007"] = "no address";
  expected["0005"] = "link failed";
  expected["0009"] = "timed out";
  EXPECT_EQ(States(), expected);
  for (const desk::TerminalStatus& status : recorder.Statuses()) {
    if (status.MchNo == "0009") {
      EXPECT_GE(status.Seconds, 1.0);  // it waited on its connect
      EXPECT_NE(status.Reason.find("198.18.0.2"), std::string::npos) << status.Reason;
    }
  }
  EXPECT_TRUE(WaitNoOtherAttachment());
}

TEST_F(TwentyTerminalsTest, WithoutLinkDetectionTheLinkOfNoTerminalStopsIt) {
  {
    NetworkNamespaceVisit onTheNetwork(network.Near());
    Search(NearSettings(false), "0001-0006,0009", "zx1111");
  }
  const std::map<std::string, std::string> expected{
      {"0001", "found 0"},
      {"0002", "found 1"},
      {"0003", "no address"},
      // No host answers the neighbour lookup of 0005 within the connect time-out.
      {"0004", "found 0"},
      {"0005", "timed out"},
      {"0006", "found 0"},
      {"0009", "timed out"}};
  EXPECT_EQ(States(), expected);
}

// Cancelled halfway: eight workers, some on terminals that never answer; what was found stays,
// nothing more is told, and no attachment stays on the server.
TEST_F(TwentyTerminalsTest, CancelStopsAtOnceAndLeavesNoAttachment) {
  for (int n : {10, 11, 13, 14, 17, 18, 19})
    AddTerminal(databases, (n < 10 ? "000" : "00") + std::to_string(n),
                FarHostNetwork::kFarAddress);
  NetworkNamespaceVisit onTheNetwork(network.Near());
  auto search = std::make_unique<desk::TerminalSearch>(NearSettings(false), recorder);
  search->Start(kDay, TerminalSelection::Parse(""), SearchText(""));
  ASSERT_TRUE(recorder.WaitStarted(12, std::chrono::seconds(30)));
  const Clock::time_point cancelled = Clock::now();
  search->Cancel();
  const double cancelSeconds = std::chrono::duration<double>(Clock::now() - cancelled).count();
  const std::vector<std::string> foundAtCancel = recorder.Found();
  const auto statusesAtCancel = recorder.Statuses();
  search->Wait();
  const double endSeconds = std::chrono::duration<double>(Clock::now() - cancelled).count();
  EXPECT_LT(cancelSeconds, 0.5);
  EXPECT_LT(endSeconds, 3 * 1.0);  // the longest wait left is one echo: a bound on a hang
  EXPECT_EQ(recorder.Found(), foundAtCancel);
  for (std::size_t i = 0; i < statusesAtCancel.size(); ++i)
    EXPECT_EQ(recorder.Statuses()[i].State, statusesAtCancel[i].State);
  EXPECT_FALSE(recorder.WaitFinished(std::chrono::seconds(0)));
  EXPECT_TRUE(WaitNoOtherAttachment());
}

}  // namespace
