// Bounds on every wait on the network, against the local Firebird server reached directly or
// through a relay of the test's own that falls silent or cuts its connections, and a server in a
// network namespace that never answers: no connect, login or call waits past its time-out, an
// abandoned session is never waited on again, and the next statement attaches afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/FirebirdAttachment.h"
#include "db/FirebirdDriver.h"
#include "db/SqlConnection.h"
#include "tests/support/FarHost.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/TcpRelay.h"

namespace {

using db::EDatabaseError;
using db::firebird::ServerOf;
using testing_support::FarHostNetwork;
using testing_support::FirebirdFixture;
using testing_support::NetworkNamespaceVisit;
using testing_support::SampleDb;
using testing_support::TcpRelay;
using Clock = std::chrono::steady_clock;

const db::Statement kPdcCount{"SELECT COUNT(*) FROM LOC_PDC", {}};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ServerOf, TakesHostAndPortFromEveryFormOfLocation) {
  struct Case {
    const char* location;
    bool remote;
    const char* host;
    const char* port;
  };
  // clang-format off
  const Case cases[] = {
      {"10.1.2.3:/data/POS_LOC.FDB",        true,  "10.1.2.3",  "3050"},
      {"10.1.2.3/3051:/data/POS_LOC.FDB",   true,  "10.1.2.3",  "3051"},
      {"pos-17/gds_db:D:\\POS\\LOC.FDB",    true,  "pos-17",    "gds_db"},
      {"[fd00::17]/3052:/data/LOC.FDB",     true,  "fd00::17",  "3052"},
      {"[fd00::17]:/data/LOC.FDB",          true,  "fd00::17",  "3050"},
      {"/data/POS_LOC.FDB",                 false, "",          "3050"},
      {"C:\\POS\\LOC.FDB",                  false, "",          "3050"},
      {"inet://10.1.2.3/data/LOC.FDB",      false, "",          "3050"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const db::firebird::ServerAddress server = ServerOf(c.location);
    EXPECT_EQ(server.Remote, c.remote) << c.location;
    EXPECT_EQ(server.Host, c.host) << c.location;
    EXPECT_EQ(server.Port, c.port) << c.location;
  }
}

class NetBoundsTest : public ::testing::Test {
 protected:
  static constexpr db::NetTimeouts kShort{2, 2};

  NetBoundsTest() { driver_->SetTimeouts(kShort); }

  // The terminal database's parameters with its location through the relay.
  db::ParamList Through(const TcpRelay& relay) const {
    db::ParamList params = db_.Params(SampleDb::Terminal);
    params.SetValue("Database", relay.Server() + ":" + db_.TerminalPath());
    return params;
  }

  // Sets the connection up as the window's are (reads run once more when the server ended the
  // session) and reads through the relay once.
  void OpenReading(db::TSQLConnection& connection, const TcpRelay& relay) {
    connection.Params = Through(relay);
    connection.RetryLostQueries = true;
    EXPECT_EQ(connection.Query(kPdcCount).Rows.at(0).at(0).Text, "7");
  }

  // Runs the work, which must fail; returns the error and how long it took.
  template <typename Work>
  std::pair<std::string, double> Failure(Work&& work) {
    const Clock::time_point start = Clock::now();
    try {
      work();
      ADD_FAILURE() << "no error";
      return {"", SecondsSince(start)};
    } catch (const EDatabaseError& error) {
      return {error.what(), SecondsSince(start)};
    }
  }

  FirebirdFixture db_;
  std::shared_ptr<db::FirebirdDriver> driver_ = std::make_shared<db::FirebirdDriver>();
};

TEST_F(NetBoundsTest, ACallOnASilentLineIsAbandonedAtItsTimeOutAndNeverWaitedOnAgain) {
  TcpRelay relay("127.0.0.1", 0);
  auto session = driver_->Connect(Through(relay));
  EXPECT_EQ(session->Query(kPdcCount).Rows.at(0).at(0).Text, "7");
  relay.Mute();
  const auto [error, seconds] = Failure([&] { session->Query(kPdcCount); });
  EXPECT_NE(error.find("no answer from " + relay.Server()), std::string::npos) << error;
  EXPECT_NE(error.find("within 2 s; the attachment was abandoned"), std::string::npos) << error;
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 6.0);  // three times the bound: it did not wait on the line
  EXPECT_TRUE(session->Abandoned());
  EXPECT_FALSE(session->Connected());
  // Nothing more is sent on it: a statement fails at once, and letting it go does not wait.
  const auto [again, againSeconds] = Failure([&] { session->Execute(kPdcCount); });
  EXPECT_NE(again.find("abandoned"), std::string::npos) << again;
  EXPECT_LT(againSeconds, 0.5);
  const Clock::time_point closing = Clock::now();
  session.reset();
  EXPECT_LT(SecondsSince(closing), 0.5);
}

// Given up from another thread (as a cancel does), a session ends the call waiting on a silent
// line at once, long before its call time-out, and asks nothing more.
TEST_F(NetBoundsTest, ASessionAbandonedFromAnotherThreadEndsItsCallAtOnce) {
  TcpRelay relay("127.0.0.1", 0);
  driver_->SetTimeouts({2, 20});
  auto session = driver_->Connect(Through(relay));
  EXPECT_EQ(session->Query(kPdcCount).Rows.at(0).at(0).Text, "7");
  relay.Mute();
  std::thread giveUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the call is under way
    session->Abandon();
  });
  const auto [error, seconds] = Failure([&] { session->Query(kPdcCount); });
  giveUp.join();
  EXPECT_LT(seconds, 5.0) << error;  // a quarter of the call time-out
  EXPECT_TRUE(session->Abandoned());
  EXPECT_FALSE(session->Connected());
  const auto [again, againSeconds] = Failure([&] { session->Query(kPdcCount); });
  EXPECT_LT(againSeconds, 0.5) << again;
}

TEST_F(NetBoundsTest, AConnectionTheServerNeverAnswersEndsWithinTheConnectBound) {
  TcpRelay relay("127.0.0.1", 0);
  relay.Mute();  // the TCP connect is taken, the login never answered
  const auto [error, seconds] = Failure([&] { driver_->Connect(Through(relay)); });
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find(db_.Password()), std::string::npos) << error;
  EXPECT_LT(seconds, 3 * (kShort.ConnectSeconds + kShort.CallSeconds)) << error;
}

TEST_F(NetBoundsTest, ASwitchedOffServerFailsTheConnectWithinItsBound) {
  FarHostNetwork network;
  const std::string unavailable = network.Create();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // The far host takes nothing back: every answer to the near side is dropped.
  ASSERT_TRUE(testing_support::RunQuietly("ip -n " + network.Far() + " route add blackhole " +
                                          FarHostNetwork::kNearAddress));
  db::ParamList params = db_.Params(SampleDb::Terminal);
  params.SetValue("Database", std::string(FarHostNetwork::kFarAddress) + ":" + db_.TerminalPath());
  NetworkNamespaceVisit nearSide(network.Near());
  const auto [error, seconds] = Failure([&] { driver_->Connect(params); });
  EXPECT_EQ(error, "198.18.0.2/3050: no answer to the connection within 2 s");
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 6.0);
}

TEST_F(NetBoundsTest, AQueryOnASilentLineIsNotSentAgainButTheNextOneAttachesAfresh) {
  TcpRelay relay("127.0.0.1", 0);
  db::TSQLConnection connection("terminal", driver_);
  OpenReading(connection, relay);
  relay.Mute();
  const auto [error, seconds] = Failure([&] { connection.Query(kPdcCount); });
  EXPECT_NE(error.find("abandoned"), std::string::npos) << error;
  // A second attempt would have waited for another connect and login on the silent line.
  EXPECT_LT(seconds, kShort.CallSeconds + 1.5) << error;
  EXPECT_FALSE(connection.Connected());
  relay.Mute(false);
  EXPECT_EQ(connection.Query(kPdcCount).Rows.at(0).at(0).Text, "7");
}

TEST_F(NetBoundsTest, AQueryWhoseConnectionTheServerEndedRunsOnceMoreOnAFreshOne) {
  TcpRelay relay("127.0.0.1", 0);
  db::TSQLConnection connection("central", driver_);
  OpenReading(connection, relay);
  relay.Cut();  // as a restart of the server: "Error reading data from the connection."
  EXPECT_EQ(connection.Query(kPdcCount).Rows.at(0).at(0).Text, "7");
  relay.Cut();
  const auto [error, seconds] = Failure([&] { connection.Execute(kPdcCount); });
  EXPECT_NE(error.find("connection"), std::string::npos) << error;
}

TEST_F(NetBoundsTest, APasswordHoldingAnyCharacterLogsIn) {
  const std::string password = "q\"u' te;=";
  db_.Execute(SampleDb::Terminal,
              "CREATE OR ALTER USER VARNEL_QUOTE_TEST PASSWORD 'q\"u'' te;=' USING PLUGIN Srp");
  db_.Execute(SampleDb::Terminal, "GRANT SELECT ON LOC_PDC TO USER VARNEL_QUOTE_TEST");
  db::ParamList params = db_.Params(SampleDb::Terminal);
  params.SetValue("User_Name", "VARNEL_QUOTE_TEST");
  params.SetValue("Password", password);
  {
    auto session = driver_->Connect(params);
    EXPECT_EQ(session->Query(kPdcCount).Rows.at(0).at(0).Text, "7");
  }
  params.SetValue("Password", "q\"u' te;");
  const auto [error, seconds] = Failure([&] { driver_->Connect(params); });
  EXPECT_NE(error.find("password"), std::string::npos) << error;
  EXPECT_EQ(error.find("q\"u' te;"), std::string::npos) << error;
  db_.Execute(SampleDb::Terminal, "DROP USER VARNEL_QUOTE_TEST USING PLUGIN Srp");
}

}  // namespace
