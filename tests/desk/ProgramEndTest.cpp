// The end of the program after a wide search: the search over many terminals at once, then the
// program's end as main makes it (the database client library's use ended by ClientLibraryEnd,
// then exit with the library's own destructors), in a child process of its own, again and again.
// Threads of the program still inside the client library, or entering it, while its exit-time
// shutdown runs make the process crash or hang at exit; the child must end with status 0, soon.
// The terminals are relays on loopback addresses of a network namespace of the test's own, in
// front of the local Firebird server; some take the connection and never answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/FirebirdDriver.h"
#include "desk/TerminalSearch.h"
#include "platform/IdIcmpClient.h"
#include "tests/support/FarHost.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/SearchRecorder.h"
#include "tests/support/TcpRelay.h"

namespace {

using testing_support::FarHostNetwork;
using testing_support::FirebirdFixture;
using testing_support::NetworkNamespaceVisit;
using testing_support::SampleDb;
using testing_support::TcpRelay;
using Clock = std::chrono::steady_clock;

const char* const kChildVariable = "VARNEL_PROGRAM_END_CHILD";
constexpr int kTerminals = 48;
constexpr int kParallel = 64;

std::string Environment(const std::string& name) {
  const char* value = std::getenv((std::string(kChildVariable) + "_" + name).c_str());
  return value ? value : "";
}

// The program, in the child: a search over every terminal at once, kept to its end ("ended") or
// cancelled while attaches wait on terminals that never answer and left to end on a thread of
// its own, as the search page leaves a search when the window closes ("closed"); then the end
// as main makes it. Runs only in the child the tests below start.
TEST(ProgramEndChild, SearchesThenEnds) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by ProgramEndTest in a child process";
  const std::string mode = std::getenv(kChildVariable);
  {
    const db::ClientLibraryEnd clientLibraryEnd;  // made first in main: it goes last
    desk::SearchSettings settings;
    settings.Driver = std::make_shared<db::FirebirdDriver>();
    settings.Central.SetValue("Database", Environment("CENTRAL"));
    settings.Central.SetValue("User_Name", Environment("USER"));
    settings.Central.SetValue("Password", Environment("PASSWORD"));
    settings.Reach.PosLoc = Environment("POS_LOC");
    settings.Parallel = kParallel;
    settings.Reach.Timeouts.ConnectSeconds = 1;  // the silent terminals end soon
    settings.Reach.Timeouts.CallSeconds = 3;
    settings.NewEchoClient = [] { return std::make_shared<platform::TIdIcmpClient>(); };
    testing_support::SearchRecorder watch;
    auto search = std::make_unique<desk::TerminalSearch>(settings, watch);
    {
      NetworkNamespaceVisit onTheNetwork(Environment("NS"));
      search->Start("114/05/20", desk::TerminalSelection::Parse(""), desk::SearchText("NOWHERE"));
    }
    if (mode == "ended") {
      ASSERT_TRUE(watch.WaitEnded(kTerminals + 1, std::chrono::seconds(60)));
      ASSERT_EQ(watch.Error(), "");
      search.reset();
    } else {
      ASSERT_TRUE(watch.WaitEnded(kTerminals / 4, std::chrono::seconds(60)));
      search->Cancel();
      std::thread([ending = std::move(search)] { ending->Wait(); }).detach();
    }
  }
  std::exit(0);
}

class ProgramEndTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string unavailable = network.Create();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    central = std::make_unique<TcpRelay>("127.27.0.250", 3050, network.Near());
    for (int n = 1; n <= kTerminals; ++n) {
      const std::string address = "127.27.0." + std::to_string(n);
      relays.push_back(std::make_unique<TcpRelay>(address, 3050, network.Near()));
      if (n % 2 == 0) relays.back()->Mute();  // takes the connection, never answers
      char number[8];
      std::snprintf(number, sizeof number, "%04d", n);
      testing_support::AddTerminal(databases, number, address);
    }
  }

  // Runs the child to its end; its wait status, or -1 when it had not ended within the bound
  // (it is killed then).
  int RunChild(const std::string& mode, std::chrono::seconds bound) {
    const db::ParamList login = databases.Params(SampleDb::Central);
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"CENTRAL", "127.27.0.250:" + databases.CentralPath()},
        {"USER", login.Value("User_Name")},
        {"PASSWORD", login.Value("Password")},
        {"POS_LOC", databases.TerminalPath()},
        {"NS", network.Near()}};
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv(kChildVariable, mode.c_str(), 1);
      for (const auto& [name, value] : variables)
        ::setenv((std::string(kChildVariable) + "_" + name).c_str(), value.c_str(), 1);
      const char* filter = "--gtest_filter=ProgramEndChild.SearchesThenEnds";
      ::execl("/proc/self/exe", "child", filter, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const Clock::time_point end = Clock::now() + bound;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }

  FirebirdFixture databases;
  FarHostNetwork network;
  std::unique_ptr<TcpRelay> central;
  std::vector<std::unique_ptr<TcpRelay>> relays;
};

// Half the terminals answer, half never do: the search ends by the connect bound of the silent
// ones ("ended"), or the program ends while their attaches wait ("closed"). Either way the
// program ends at once with status 0, every time.
TEST_P(ProgramEndTest, AWideSearchThenTheProgramsEndExitsCleanlyEveryTime) {
  for (int run = 1; run <= 4; ++run) {
    const int status = RunChild(GetParam(), std::chrono::seconds(45));
    ASSERT_NE(status, -1) << "run " << run << ": the program had not ended after 45 s";
    ASSERT_TRUE(WIFEXITED(status))
        << "run " << run << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Search, ProgramEndTest, ::testing::Values("ended", "closed"));

}  // namespace
