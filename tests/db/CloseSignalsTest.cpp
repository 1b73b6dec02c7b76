// The close signals taken by the program's own thread (platform/CloseSignals.h), in a child
// process attached to Firebird: the client library's handler, which it installs at the first
// attach even over a handler of the program's own and which shuts every attachment down, never
// runs; the first signal becomes one byte on the pipe, the second ends the process at once.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "db/FirebirdDriver.h"
#include "platform/CloseSignals.h"
#include "tests/support/FirebirdFixture.h"

namespace {

using testing_support::SampleDb;

// How the child ended its checks: each failure has its own exit code.
enum ChildCode { kNoByte = 10, kWrongByte, kAttachmentShut, kSecondSignalIgnored, kError };

constexpr const char* kMembers = "SELECT COUNT(*) FROM MEMBER";

[[noreturn]] void RunChild(const db::ParamList& params, int signal) {
  try {
    const int taken = platform::CatchCloseSignals();
    db::FirebirdDriver driver;
    auto session = driver.Connect(params);  // the library installs its handlers here
    session->Count({kMembers, {}});
    ::kill(::getpid(), signal);
    pollfd ready{taken, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) ::_exit(kNoByte);
    unsigned char number = 0;
    if (::read(taken, &number, 1) != 1 || number != signal) ::_exit(kWrongByte);
    // The library's shutdown, had its handler run, ends the attachment within this time.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    try {
      session->Count({kMembers, {}});
    } catch (const std::exception&) {
      ::_exit(kAttachmentShut);
    }
    ::kill(::getpid(), signal);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ::_exit(kSecondSignalIgnored);
  } catch (...) {
    ::_exit(kError);
  }
}

TEST(CloseSignalsTest, TheFirstSignalIsTakenWithTheAttachmentsKeptTheSecondEndsAtOnce) {
  testing_support::FirebirdFixture databases;
  const db::ParamList params = databases.Params(SampleDb::Central);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunChild(params, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal) << ": ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal)
        << strsignal(signal) << " (10 no byte, 11 wrong byte, 12 attachment shut down, "
        << "13 second signal ignored, 14 error)";
  }
}

}  // namespace
