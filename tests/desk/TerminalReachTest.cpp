// Reaching terminals outside the window: the lookup, the echoes with their rule and an
// attachment of its own, against the sample databases, real echoes to 127.0.0.1 and, for the
// outcomes a real echo cannot give on demand, scripted ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/Catalogue.h"
#include "db/FirebirdDriver.h"
#include "desk/TerminalReach.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"

namespace {

using desk::ReachOutcome;
using testing_support::SampleDb;

// The fixture's members are built in the order they are declared and destroyed in reverse: the
// central connection needs the driver when it is built, and it is gone before the driver handle
// and the databases are. The constructor body fills in the login once all of them exist.
class TerminalReachTest : public ::testing::Test {
 protected:
  TerminalReachTest() { central.Params = databases.Params(SampleDb::Central); }

  desk::ReachSettings Settings(bool linkDetection = true) const {
    desk::ReachSettings settings;
    settings.PosLoc = databases.TerminalPath();
    settings.LinkDetection = linkDetection;
    return settings;
  }

  testing_support::FirebirdFixture databases;
  std::shared_ptr<db::FirebirdDriver> driver = std::make_shared<db::FirebirdDriver>();
  db::TSQLConnection central{"SQLConnection1", driver};
};

TEST_F(TerminalReachTest, ReachesATerminalOnAnAttachmentOfItsOwnWithRealEchoes) {
  desk::TerminalReach reach(driver, std::make_shared<platform::TIdIcmpClient>());
  std::vector<std::string> observed;
  // The observer is called with each echo as it is reported, and the result keeps the same echoes,
  // so both must end with four.
  desk::ReachResult result =
      reach.Reach(central, "0001", Settings(),
                  [&](const desk::EchoReport& echo) { observed.push_back(echo.Line); });

  ASSERT_EQ(result.Outcome, ReachOutcome::Reached) << result.Reason;
  EXPECT_EQ(result.Terminal, "0001");
  EXPECT_EQ(result.Address, "127.0.0.1");
  EXPECT_EQ(result.Database, "127.0.0.1:" + databases.TerminalPath());
  EXPECT_TRUE(result.LinkOK);
  ASSERT_EQ(result.Echoes.size(), 4u);
  EXPECT_EQ(result.Echoes.back().Line.substr(result.Echoes.back().Line.size() - 5), "--->4");
  EXPECT_EQ(observed.size(), 4u);
  EXPECT_EQ(reach.TerminalIP(), "127.0.0.1");
  EXPECT_EQ(reach.EchoCount(), 4);

  // An assertion that ends the test, because the lines below dereference the attachment.
  ASSERT_TRUE(result.Attachment);
  EXPECT_TRUE(result.Attachment->Connected());
  // Without this check two empty passwords would compare equal on the next line and prove nothing.
  EXPECT_FALSE(central.Params.Value("Password").empty());
  EXPECT_EQ(result.Attachment->Params.Value("Password"), central.Params.Value("Password"));
  EXPECT_EQ(result.Attachment->Params.Value("Database"), result.Database);
  const db::RowSet sales =
      result.Attachment->Query(db::catalogue::SaleHeader({"114/03/15", "000100001"}));
  EXPECT_EQ(sales.Rows.size(), 1u);
}

// Workers each reach with their own instance and echo client, at the same time.
TEST_F(TerminalReachTest, WorkerThreadsReachTerminalsSideBySide) {
  // The order matters, as the checks below go by index: the first three have an address, the
  // fourth has an empty one, the fifth is not in the table.
  const std::vector<std::string> terminals{"0001", "0002", "0012", "0003", "9999"};
  const db::ParamList login = desk::LoginOf(central);
  // Sized before the threads start, so the vector does not move its elements while they run. Each
  // worker writes only the slot of its own index, which is why no lock is needed.
  std::vector<desk::ReachResult> results(terminals.size());
  std::vector<std::thread> workers;
  for (size_t i = 0; i < terminals.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the workers, which are joined below.
    workers.emplace_back([&, i] {
      // The connection, the reach and the echo client belong to one worker each. The driver is the
      // one object of these that all workers share.
      db::TSQLConnection ownCentral("SQLConnection1", driver);
      ownCentral.Params = central.Params;
      desk::TerminalReach reach(driver, std::make_shared<platform::TIdIcmpClient>());
      results[i] = reach.Reach(ownCentral, terminals[i], Settings());
      if (results[i].Reached())
        results[i].Attachment->Query(db::catalogue::SalesOfDay("114/03/15", terminals[i]));
    });
  }
  // The results are read only after every worker has been joined.
  for (std::thread& worker : workers) worker.join();

  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].Outcome, ReachOutcome::Reached) << terminals[i] << results[i].Reason;
    EXPECT_EQ(results[i].Echoes.size(), 4u) << terminals[i];
    EXPECT_EQ(results[i].Terminal, terminals[i]);
  }
  EXPECT_EQ(results[3].Outcome, ReachOutcome::NotFound) << "an empty MCH_IP";
  EXPECT_EQ(results[4].Outcome, ReachOutcome::NotFound) << "no such terminal";
  EXPECT_TRUE(results[4].Echoes.empty());
  EXPECT_FALSE(results[4].Attachment);
  EXPECT_FALSE(login.Value("User_Name").empty());
}

// The fourth echo decides; with link detection off the link is good whatever the echoes say.
TEST_F(TerminalReachTest, TheLastEchoDecidesTheLinkUnlessDetectionIsOff) {
  struct Case {
    std::vector<unsigned> roundTrips;  // 0: answered, else timed out after that wait
    bool linkDetection;
    bool linkOK;
  };
  // clang-format off
  const Case cases[] = {
    {{0, 0, 0, 0},             true,  true},
    {{0, 0, 1000, 0},          true,  true},
    {{0, 0, 0, 1000},          true,  false},
    {{1000, 1000, 1000, 1000}, true,  false},
    {{1000, 1000, 1000, 1000}, false, true},
    {{0, 0, 0, 1000},          false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new client for each case, so that the hosts it recorded are those of this case alone.
    auto echo = std::make_shared<testing_support::ScriptedEchoClient>();
    echo->roundTripTimes.assign(c.roundTrips.begin(), c.roundTrips.end());
    desk::TerminalReach reach(driver, echo);
    const desk::ReachResult result = reach.Reach(central, "0001", Settings(c.linkDetection));
    const std::string label = ::testing::PrintToString(c.roundTrips) +
                              (c.linkDetection ? " detection on" : " detection off");
    EXPECT_EQ(result.LinkOK, c.linkOK) << label;
    EXPECT_EQ(reach.LinkOK(), c.linkOK) << label;
    EXPECT_EQ(result.Echoes.size(), 4u) << label;
    // Four entries even where the first echo timed out: a timeout does not cut the series short,
    // unlike an error of the client.
    EXPECT_EQ(echo->hostsPinged, std::vector<std::string>(4, "127.0.0.1")) << label;
    EXPECT_EQ(echo->ReceiveTimeout, 1000) << label;
    // A failed link stops before the attach, so there is no attachment, and the reason names the
    // database that would have been attached. With detection off, four timeouts still lead to an
    // attachment.
    EXPECT_EQ(result.Outcome, c.linkOK ? ReachOutcome::Reached : ReachOutcome::LinkFailed) << label;
    EXPECT_EQ(result.Attachment != nullptr, c.linkOK) << label;
    if (!c.linkOK) {
      EXPECT_EQ(result.Reason, "127.0.0.1:" + databases.TerminalPath()) << label;
    }
  }
}

// One reach and one scripted client serve all the steps, so their order counts: the unreachable
// central database comes first, while no host has been pinged yet, and later steps build on what
// earlier ones left.
TEST_F(TerminalReachTest, EveryFailureIsAnOutcomeWithItsReason) {
  auto echo = std::make_shared<testing_support::ScriptedEchoClient>();
  desk::TerminalReach reach(driver, echo);

  db::TSQLConnection unreachable("SQLConnection1", driver);
  unreachable.Params = databases.UnreachableCentralParams();
  desk::ReachResult result = reach.Reach(unreachable, "0001", Settings());
  EXPECT_EQ(result.Outcome, ReachOutcome::LookupFailed);
  EXPECT_FALSE(result.Reason.empty());
  EXPECT_TRUE(echo->hostsPinged.empty()) << "no echo without an address";

  // The client now raises an error instead of replying. The host is recorded before the error, so
  // one ping is seen, but the echo that failed is not counted.
  echo->failWithError = true;
  result = reach.Reach(central, "0001", Settings());
  EXPECT_EQ(result.Outcome, ReachOutcome::EchoFailed);
  EXPECT_EQ(result.Reason, "cannot resolve host 127.0.0.1");
  EXPECT_EQ(echo->hostsPinged.size(), 1u) << "the first error ends the echoes";
  EXPECT_EQ(reach.EchoCount(), 0);
  EXPECT_FALSE(echo->OnReply) << "the echo client is left as it was found";

  // Replies are switched on again; otherwise this reach would end at its echoes and not get as far
  // as the wrong path.
  echo->failWithError = false;
  desk::ReachSettings wrongPath = Settings();
  wrongPath.PosLoc = databases.Dir() + "/NO_SUCH.GDB";
  result = reach.Reach(central, "0002", wrongPath);
  EXPECT_EQ(result.Outcome, ReachOutcome::AttachFailed);
  EXPECT_NE(result.Reason.find("NO_SUCH.GDB"), std::string::npos) << result.Reason;
  EXPECT_FALSE(result.Attachment);
  // The reason carries the path of the database but must not carry the password used for the
  // attach.
  EXPECT_EQ(result.Reason.find(central.Params.Value("Password")), std::string::npos);

  result = reach.Reach(central, "12", Settings());
  EXPECT_EQ(result.Outcome, ReachOutcome::NotFound) << "12 is not filled up to 0012";
  // The address is the one left by the reach of 0002 above. A caller therefore has to go by the
  // outcome, since a filled address does not mean that the last lookup found a terminal.
  EXPECT_EQ(reach.TerminalIP(), "127.0.0.1") << "a lookup that finds none keeps the address";
}

}  // namespace
