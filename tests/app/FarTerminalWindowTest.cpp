// The link check against a terminal on a network of its own, as over a store's VPN: terminal
// 0031 at 198.18.0.2 in a far network namespace whose kernel answers no echo, and a responder
// of the test's own answering in its place. The query runs with the window's thread in the
// near namespace, so every packet it sends stays on that network.
#include <chrono>
#include <memory>
#include <regex>

#include "platform/IdIcmpClient.h"
#include "tests/support/FarHost.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::EchoResponder;
using testing_support::FarAnswer;
using testing_support::FarHostNetwork;
using testing_support::NetworkNamespaceVisit;
using testing_support::SaleWindowFixture;
using testing_support::SampleDb;

class FarTerminalWindow : public SaleWindowFixture {
 protected:
  static constexpr const char* kTerminal = "0031";
  static constexpr const char* kAddress = FarHostNetwork::kFarAddress;

  FarTerminalWindow() { services.Echo = std::make_shared<platform::TIdIcmpClient>(); }

  void SetUp() override {
    const std::string unavailable = network.Create();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_TRUE(network.SetSysctl(network.Far(), "icmp_echo_ignore_all", "1"));
    databases.Execute(SampleDb::Central,
                      "INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES (:MCH_NO, :MCH_IP)",
                      {{"MCH_NO", std::string(kTerminal)}, {"MCH_IP", std::string(kAddress)}});
  }

  // Queries a sale of the far terminal with link detection on, each echo answered as told.
  app::TFormVarnel& QueryFarTerminal(const FarAnswer& answer) {
    app::TFormVarnel& w = Create();
    w.CheckBox1->setChecked(true);
    // The central database is on this host's loopback: its connection is opened here, before
    // the thread moves, and stays in this namespace.
    w.SQLConnection1.Open();
    EchoResponder responder(network.Far(), answer);
    {
      NetworkNamespaceVisit onTerminalNetwork(network.Near());
      QuerySale("114/03/15", kTerminal, "00001");
    }
    EXPECT_EQ(responder.Answered(), 4);
    EXPECT_EQ(responder.Problem(), "");
    return w;
  }

  FarHostNetwork network;
};

TEST_F(FarTerminalWindow, LateAnswersMakeAGoodLinkAndShowTheirTime) {
  app::TFormVarnel& w = QueryFarTerminal({.Delay = std::chrono::milliseconds(30)});
  EXPECT_TRUE(dialogs->Take().empty()) << "no link warning";
  EXPECT_TRUE(app::LinkOK);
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
  app::TFormVarnel& w =
      QueryFarTerminal({.Kind = FarAnswer::AnswerKind::IcmpError});  // host unreachable
  EXPECT_EQ(dialogs->Take(), std::vector<std::string>{
                                 "warning: 198.18.0.2:" + databases.TerminalPath() + "連線失敗"});
  EXPECT_FALSE(app::LinkOK);
  EXPECT_EQ(Lines(w.Memo2),
            (std::vector<std::string>{
                "Destination host unreachable.---->1", "Destination host unreachable.---->2",
                "Destination host unreachable.---->3", "Destination host unreachable.---->4"}));
  EXPECT_TRUE(Lines(w.Memo1).empty()) << "the query stopped before connecting";
}

}  // namespace
