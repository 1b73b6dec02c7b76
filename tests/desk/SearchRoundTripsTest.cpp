// What the search of one terminal asks of the line: the messages its client sends the terminal's
// server (each answered before the next: a round trip each), counted at a relay in front of the
// server. The terminal is reached at an address of its own in a network namespace of the test,
// through a relay there that passes everything on to the counting relay.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "db/FirebirdDriver.h"
#include "desk/TerminalSearch.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/CuttingRelay.h"
#include "tests/support/FarHost.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/TcpRelay.h"

namespace {

using testing_support::CuttingRelay;
using testing_support::FarHostNetwork;
using testing_support::FirebirdFixture;
using testing_support::NetworkNamespaceVisit;
using testing_support::SampleDb;
using testing_support::TcpRelay;

// The messages counted when the terminal's state was told, and the search's end.
class MessagesAtFound final : public desk::ISearchObserver {
 public:
  explicit MessagesAtFound(const CuttingRelay& relay) : relay_(relay) {}
  void TerminalsListed(const std::vector<desk::TerminalStatus>&) override {}
  void StatusChanged(std::size_t, const desk::TerminalStatus& status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = status.State;
    reason_ = status.Reason;
    if (status.State == desk::TerminalState::Found) atFound_ = relay_.Messages();
  }
  void SalesFound(const std::string&, const db::RowSet& sales) override {
    found_ += static_cast<int>(sales.Rows.size());
  }
  void Finished(const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    done_.notify_all();
  }
  bool WaitFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, std::chrono::seconds(30), [this] { return finished_; });
  }

  std::mutex mutex_;
  std::condition_variable done_;
  const CuttingRelay& relay_;
  desk::TerminalState state_ = desk::TerminalState::Waiting;
  std::string reason_;
  long atFound_ = -1;
  std::atomic<int> found_{0};
  bool finished_ = false;
};

// The attach takes 4 round trips (the protocol's connect, the rest of the authentication, the
// line's encryption, the attach), the statement 3 (the read's start, the prepare, the execute
// with its first fetch); the terminal is told found then. Its rollback and detach (2 more round
// trips, and 2 messages that need no answer: the statement's drop, the disconnect) follow on a
// thread of their own, not waited for by the search's workers.
TEST(SearchRoundTripsTest, OneTerminalIsFoundAfterSevenRoundTripsAndClosedWithoutWaiting) {
  FirebirdFixture databases;
  FarHostNetwork network;
  const std::string unavailable = network.Create();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  testing_support::AddSale(databases, {"000100007", 250, {}, {}, {"ZX11112222"}});
  CuttingRelay counting;
  TcpRelay terminal("127.27.1.1", 3050, network.Near(), counting.Port());
  testing_support::AddTerminal(databases, "0001", "127.27.1.1");
  TcpRelay central("127.27.1.250", 3050, network.Near());

  desk::SearchSettings settings;
  settings.Driver = std::make_shared<db::FirebirdDriver>();
  settings.Central = databases.Params(SampleDb::Central);
  settings.Central.SetValue("Database", "127.27.1.250:" + databases.CentralPath());
  settings.Reach.PosLoc = databases.TerminalPath();
  settings.NewEchoClient = [] { return std::make_shared<platform::TIdIcmpClient>(); };
  MessagesAtFound observer(counting);
  {
    desk::TerminalSearch search(settings, observer);
    {
      NetworkNamespaceVisit onTheNetwork(network.Near());
      search.Start("114/05/20", desk::TerminalSelection::Parse(""), desk::SearchText("zx1111"));
    }
    ASSERT_TRUE(observer.WaitFinished());
    search.Wait();
  }
  ASSERT_EQ(observer.state_, desk::TerminalState::Found) << observer.reason_;
  EXPECT_EQ(observer.found_, 1);
  EXPECT_LE(observer.atFound_, 7);
  EXPECT_GE(observer.atFound_, 1);
  // Closed by the search's end.
  EXPECT_LE(counting.Messages(), observer.atFound_ + 4);
  EXPECT_GT(counting.Messages(), observer.atFound_);
}

}  // namespace
