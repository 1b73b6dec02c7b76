// The link check against a terminal on a network of its own, as over a store's VPN: terminal
// 0031 at 198.18.0.2 in a far network namespace whose kernel answers no echo, and a responder
// of the test's own answering in its place. The query runs with the window's thread in the
// near namespace, so every packet it sends stays on that network.
#include <chrono>
#include <memory>
#include <regex>

#include "platform/IdIcmpClient.h"
#include "tests/support/FailureLogCapture.h"
#include "tests/support/FarHost.h"
#include "tests/support/SaleWindowFixture.h"
#include "tests/support/TcpRelay.h"

namespace {

using testing_support::EchoResponder;
using testing_support::FailureLogCapture;
using testing_support::FarAnswer;
using testing_support::FarHostNetwork;
using testing_support::NetworkNamespaceVisit;
using testing_support::SaleWindowFixture;
using testing_support::SampleDb;
using testing_support::TcpRelay;
using Clock = std::chrono::steady_clock;

class FarTerminalWindow : public SaleWindowFixture {
 protected:
  static constexpr const char* kTerminal = "0031";
  static constexpr const char* kAddress = FarHostNetwork::kFarAddress;

  FarTerminalWindow() { services.Desk.Echo = std::make_shared<platform::TIdIcmpClient>(); }

  void SetUp() override {
    const std::string unavailable = network.Create();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_TRUE(network.SetSysctl(network.Far(), "icmp_echo_ignore_all", "1"));
    databases.Execute(SampleDb::Central,
                      "INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES (:MCH_NO, :MCH_IP)",
                      {{"MCH_NO", std::string(kTerminal)}, {"MCH_IP", std::string(kAddress)}});
  }

  // Queries a sale of the far terminal with link detection on, each echo answered as told.
  testing_support::WindowControls& QueryFarTerminal(const FarAnswer& answer) {
    testing_support::WindowControls& w = Create();
    w.CheckBox1->setChecked(true);
    // The central database is on this host's loopback: its connection is opened here, before
    // the thread moves, and stays in this namespace.
    w.Desk().ConnectCentral();
    EchoResponder responder(network.Far(), answer);
    {
      NetworkNamespaceVisit onTerminalNetwork(network.Near());
      QuerySale("114/03/15", kTerminal, "00001");
    }
    EXPECT_EQ(responder.Answered(), 4);
    EXPECT_EQ(responder.Problem(), "");
    return w;
  }

  // Queries a sale of the far terminal with link detection off, as at start; returns the
  // seconds the window was held.
  double QueryWithoutLinkDetection(const char* terminal, const char* sale) {
    Window().Desk().ConnectCentral();  // on this host's loopback, before the thread moves
    const Clock::time_point start = Clock::now();
    {
      NetworkNamespaceVisit onTerminalNetwork(network.Near());
      QuerySale("114/03/15", terminal, sale);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The far host takes nothing back from the near side from now on: answers are dropped.
  void DropAnswers() {
    ASSERT_TRUE(testing_support::RunQuietly("ip -n " + network.Far() + " route add blackhole " +
                                            FarHostNetwork::kNearAddress));
  }

  FarHostNetwork network;
  FailureLogCapture log;
};

TEST_F(FarTerminalWindow, LateAnswersMakeAGoodLinkAndShowTheirTime) {
  testing_support::WindowControls& w = QueryFarTerminal({.Delay = std::chrono::milliseconds(30)});
  EXPECT_TRUE(dialogs->Take().empty()) << "no link warning";
  EXPECT_TRUE(w.Desk().Reach().LinkOK());
  const std::vector<std::string> lines = Lines(w.Memo2);
  ASSERT_EQ(lines.size(), 4u);
  for (int echo = 0; echo < 4; ++echo) {
    const std::regex reply(R"(ICMP_SEQ=\d+ Reply from 198\.18\.0\.2 \[198\.18\.0\.2\] : Bytes=60 )"
                           R"(time=(\d+) ms TTL=64---->)" +
                           std::to_string(echo + 1));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[echo], match, reply)) << lines[echo];
    EXPECT_GE(std::stoi(match[1]), 30) << lines[echo];
    EXPECT_LT(std::stoi(match[1]), 1000) << lines[echo];
  }
  // The query went on to the terminal's database, which the far host has none of.
  EXPECT_EQ(Lines(w.Memo1), std::vector<std::string>{"198.18.0.2 查詢失敗...!"});
}

TEST_F(FarTerminalWindow, UnreachableTerminalIsABadLinkAndEachLineSaysSo) {
  testing_support::WindowControls& w =
      QueryFarTerminal({.Kind = FarAnswer::AnswerKind::IcmpError});  // host unreachable
  EXPECT_EQ(dialogs->Take(), std::vector<std::string>{
                                 "warning: 198.18.0.2:" + databases.TerminalPath() + "連線失敗"});
  EXPECT_FALSE(w.Desk().Reach().LinkOK());
  EXPECT_EQ(Lines(w.Memo2),
            (std::vector<std::string>{
                "Destination host unreachable.---->1", "Destination host unreachable.---->2",
                "Destination host unreachable.---->3", "Destination host unreachable.---->4"}));
  EXPECT_TRUE(Lines(w.Memo1).empty()) << "the query stopped before connecting";
}

// A terminal switched off: its address takes no connection and answers nothing. The query ends
// after the four echoes and the connect bound, which morlan.ini may set.
TEST_F(FarTerminalWindow, ASwitchedOffTerminalEndsTheQueryAfterTheConnectBound) {
  struct Case {
    const char* settings;  // added to morlan.ini's [default]
    int connectSeconds;
  };
  const Case cases[] = {{"", 5}, {"CONNECT_TIMEOUT=1\n", 1}};
  DropAnswers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connectSeconds);
    WriteSettings("morlan.ini",
                  "[default]\nPOS_LOC=" + databases.TerminalPath() + "\n" + c.settings);
    testing_support::WindowControls& w = Create();
    const double seconds = QueryWithoutLinkDetection(kTerminal, "00001");
    EXPECT_EQ(Lines(w.Memo1), std::vector<std::string>{"198.18.0.2 查詢失敗...!"});
    EXPECT_TRUE(dialogs->Take().empty());
    EXPECT_GE(seconds, 4 + c.connectSeconds - 0.5);
    EXPECT_LT(seconds, 3 * (4 + c.connectSeconds));
    const std::vector<std::string> logged = log.Messages();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(),
              "query failed at connecting to the terminal (198.18.0.2:" + databases.TerminalPath() +
                  "): 198.18.0.2/3050: no answer to the connection within " +
                  std::to_string(c.connectSeconds) + " s");
    RecordProperty("seconds_" + std::to_string(c.connectSeconds), std::to_string(seconds));
    DestroyWindow();
  }
}

// A terminal that answered the first query falls silent: its database is reached through a relay
// at the far host's address, and then the far host's answers are dropped. The next query ends
// within the call bound after the echoes; the attachment is abandoned, not waited on.
TEST_F(FarTerminalWindow, ATerminalGoneSilentSinceTheLastQueryEndsTheNextWithinTheCallBound) {
  TcpRelay relay(kAddress, 3050, network.Far());
  databases.Execute(SampleDb::Central, "UPDATE MCH_ITEM SET MCH_IP = :IP WHERE MCH_NO = '0001'",
                    {{"IP", std::string(kAddress)}});
  testing_support::WindowControls& w = Create();
  QueryWithoutLinkDetection("0001", "00001");
  EXPECT_TRUE(dialogs->Take().empty());
  ASSERT_EQ(w.Desk().CDS_Main.RecordCount(), 1);
  DropAnswers();
  const double seconds = QueryWithoutLinkDetection("0001", "00002");
  EXPECT_EQ(Lines(w.Memo1),
            (std::vector<std::string>{"198.18.0.2 連線正常...!", "198.18.0.2 連線正常...!",
                                      "198.18.0.2 查詢失敗...!"}));
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_LT(seconds, 3 * (15 + 5));
  const std::vector<std::string> logged = log.Messages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0],
            "query failed at reading the terminal (198.18.0.2:" + databases.TerminalPath() +
                "): no answer from 198.18.0.2:" + databases.TerminalPath() +
                " within 15 s; the attachment was abandoned");
  RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
