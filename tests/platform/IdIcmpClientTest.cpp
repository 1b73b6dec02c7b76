#include "platform/IdIcmpClient.h"

#include <grp.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FarHost.h"

namespace {

using platform::EEchoError;
using platform::TIdIcmpClient;
using platform::TReplyStatus;
using platform::TReplyStatusType;
using testing_support::EchoResponder;
using testing_support::EnterNetworkNamespace;
using testing_support::FarAnswer;
using testing_support::FarHostNetwork;
using testing_support::RunQuietly;

// Every report one Ping() makes; it must make exactly one.
std::vector<TReplyStatus> PingOnce(TIdIcmpClient& client) {
  std::vector<TReplyStatus> reports;
  client.OnReply = [&](const TReplyStatus& status) { reports.push_back(status); };
  client.Ping();
  return reports;
}

std::size_t OpenDescriptorCount() {
  auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return std::distance(begin(entries), end(entries));
}

struct LoopbackCase {
  const char* Host;
  const char* ReplyFrom;
};

void PrintTo(const LoopbackCase& c, std::ostream* out) { *out << c.Host; }

class LoopbackEcho : public ::testing::TestWithParam<LoopbackCase> {};

// Our own request also arrives on loopback, from 127.0.0.1, before the answer: taking it for
// the answer would show as a wrong sender for 127.0.0.2 or as a second report.
TEST_P(LoopbackEcho, FourEchoesEachReportTheirAnswerOnceAndAtOnce) {
  TIdIcmpClient client;
  client.Host = GetParam().Host;
  const std::size_t descriptorsBefore = OpenDescriptorCount();
  int previousSequence = -1;
  for (int echo = 0; echo < 4; ++echo) {
    std::vector<TReplyStatus> reports = PingOnce(client);
    ASSERT_EQ(reports.size(), 1u) << "echo " << echo;
    const TReplyStatus& reply = reports[0];
    EXPECT_EQ(reply.ReplyStatusType, TReplyStatusType::Echo);
    EXPECT_EQ(reply.FromIpAddress, GetParam().ReplyFrom);
    EXPECT_EQ(reply.MsRoundTripTime, 0u) << "loopback answers well within a millisecond";
    EXPECT_GT(reply.TimeToLive, 0);
    EXPECT_EQ(reply.BytesReceived, 20 + 8 + 32);  // IP header, ICMP header, payload
    EXPECT_GT(reply.SequenceId, previousSequence);
    previousSequence = reply.SequenceId;
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

INSTANTIATE_TEST_SUITE_P(IcmpEcho, LoopbackEcho,
                         ::testing::Values(LoopbackCase{"127.0.0.1", "127.0.0.1"},
                                           LoopbackCase{"127.0.0.2", "127.0.0.2"},
                                           LoopbackCase{"localhost", "127.0.0.1"}));

TEST(IcmpEcho, HostThatCannotBeResolvedRaisesWithoutReporting) {
  TIdIcmpClient client;
  // Not a host name at all: refused before any name server is asked.
  client.Host = "no such terminal";
  int reports = 0;
  client.OnReply = [&](const TReplyStatus&) { ++reports; };
  try {
    client.Ping();
    ADD_FAILURE() << "no error raised";
  } catch (const EEchoError& error) {
    EXPECT_NE(std::string(error.what()).find("no such terminal"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(reports, 0);
}

// A private network of two namespaces joined by a veth pair (see FarHost.h): the client's side
// "near", the far host at 198.18.0.2. The host's own network is not touched. Pings run in a
// child process that enters the near namespace and may drop root, and hand their reports back
// as text lines.
class FarHost : public ::testing::Test {
 protected:
  static constexpr const char* kFarAddress = FarHostNetwork::kFarAddress;

  void SetUp() override {
    const std::string unavailable = Network.Create();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    Near = Network.Near();
    Far = Network.Far();
  }

  bool SetSysctl(const std::string& ns, const std::string& name, const std::string& value) {
    return Network.SetSysctl(ns, name, value);
  }

  // The far host becomes a router without a route on: it answers a packet for 198.19.0.1
  // with "network unreachable".
  bool RouteThroughFarHostToNowhere() {
    return SetSysctl(Far, "ip_forward", "1") &&
           RunQuietly("ip -n " + Near + " route add 198.19.0.0/16 via " + kFarAddress);
  }

  struct Outcome {
    std::vector<TReplyStatus> Reports;
    std::string Error;  // the text of an EEchoError; empty when none was raised
  };

  FarHostNetwork Network;
  std::string Near, Far;

  enum class RunAs { Root, Nobody, RootUnderSignals };

  Outcome PingFromNear(const std::string& host, int timeout, RunAs as = RunAs::Root) {
    int channel[2];
    if (::pipe(channel) != 0) return {{}, "no pipe"};
    pid_t child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      _exit(PingInChild(host, timeout, as, channel[1]));
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << text;
    return Parse(text);
  }

 private:
  int PingInChild(const std::string& host, int timeout, RunAs as, int out) {
    if (!EnterNetworkNamespace(Near)) return 2;
    if (as == RunAs::Nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return 3;
    if (as == RunAs::RootUnderSignals) InterruptEvery10Ms();
    std::ostringstream lines;
    try {
      TIdIcmpClient client;
      client.Host = host;
      client.ReceiveTimeout = timeout;
      for (const TReplyStatus& r : PingOnce(client))
        lines << static_cast<int>(r.ReplyStatusType) << ' ' << r.SequenceId << ' '
              << r.BytesReceived << ' ' << r.MsRoundTripTime << ' ' << r.TimeToLive << ' '
              << r.FromIpAddress << '\n';
    } catch (const EEchoError& error) {
      lines << "! " << error.what() << '\n';
    }
    const std::string text = lines.str();
    return ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4;
  }

  // A handler installed without SA_RESTART makes every blocking call return EINTR.
  static void InterruptEvery10Ms() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    ::sigaction(SIGALRM, &action, nullptr);
    itimerval every10Ms{{0, 10000}, {0, 10000}};
    ::setitimer(ITIMER_REAL, &every10Ms, nullptr);
  }

  static Outcome Parse(const std::string& text) {
    Outcome outcome;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("! ", 0) == 0) {
        outcome.Error = line.substr(2);
        continue;
      }
      std::istringstream fields(line);
      TReplyStatus r;
      int kind = 0;
      fields >> kind >> r.SequenceId >> r.BytesReceived >> r.MsRoundTripTime >> r.TimeToLive >>
          r.FromIpAddress;
      r.ReplyStatusType = static_cast<TReplyStatusType>(kind);
      outcome.Reports.push_back(r);
    }
    return outcome;
  }
};

TEST_F(FarHost, AnsweringHostReportsItsEchoAnswer) {
  Outcome outcome = PingFromNear(kFarAddress, 1000);
  EXPECT_EQ(outcome.Error, "");
  ASSERT_EQ(outcome.Reports.size(), 1u);
  const TReplyStatus& reply = outcome.Reports[0];
  EXPECT_EQ(reply.ReplyStatusType, TReplyStatusType::Echo);
  EXPECT_EQ(reply.FromIpAddress, kFarAddress);
  EXPECT_EQ(reply.TimeToLive, 64);  // Linux's default, not lowered: the far host is one hop away
  EXPECT_EQ(reply.BytesReceived, 60);
  EXPECT_LT(reply.MsRoundTripTime, 1000u);
}

// Signals arriving all through the wait neither end it early nor stretch it.
TEST_F(FarHost, SilentHostReportsATimeOutAfterTheWholeWait) {
  ASSERT_TRUE(SetSysctl(Far, "icmp_echo_ignore_all", "1"));
  for (RunAs as : {RunAs::Root, RunAs::RootUnderSignals}) {
    SCOPED_TRACE(as == RunAs::Root ? "undisturbed" : "under signals");
    Outcome outcome = PingFromNear(kFarAddress, 200, as);
    ASSERT_EQ(outcome.Reports.size(), 1u) << outcome.Error;
    const TReplyStatus& report = outcome.Reports[0];
    EXPECT_EQ(report.ReplyStatusType, TReplyStatusType::TimedOut);
    EXPECT_GE(report.MsRoundTripTime, 200u);
    EXPECT_LT(report.MsRoundTripTime, 200u + 300u) << "waited far beyond the time-out";
    EXPECT_EQ(report.FromIpAddress, "");
  }
}

TEST_F(FarHost, ErrorAboutTheRequestIsReportedAsTheReply) {
  ASSERT_TRUE(RouteThroughFarHostToNowhere());
  Outcome outcome = PingFromNear("198.19.0.1", 1000);
  EXPECT_EQ(outcome.Error, "");
  ASSERT_EQ(outcome.Reports.size(), 1u);
  EXPECT_EQ(outcome.Reports[0].ReplyStatusType, TReplyStatusType::NetUnreachable);
  EXPECT_EQ(outcome.Reports[0].FromIpAddress, kFarAddress);
  EXPECT_LT(outcome.Reports[0].MsRoundTripTime, 1000u);
}

TEST_F(FarHost, WithoutRawOrPingSocketsTheErrorSaysWhatIcmpNeeds) {
  Outcome outcome = PingFromNear(kFarAddress, 200, RunAs::Nobody);
  EXPECT_TRUE(outcome.Reports.empty());
  EXPECT_NE(outcome.Error.find("CAP_NET_RAW"), std::string::npos) << outcome.Error;
  EXPECT_NE(outcome.Error.find("setcap cap_net_raw+ep"), std::string::npos) << outcome.Error;
  EXPECT_NE(outcome.Error.find("net.ipv4.ping_group_range"), std::string::npos) << outcome.Error;
}

// Without root the client falls back on a ping socket where the namespace allows them; the
// kernel then sets the identifier and delivers errors apart, and the reports must not change.
TEST_F(FarHost, WithoutRootAPingSocketReportsTheSameWay) {
  ASSERT_TRUE(SetSysctl(Near, "ping_group_range", "0 2147483647"));
  Outcome answered = PingFromNear(kFarAddress, 1000, RunAs::Nobody);
  EXPECT_EQ(answered.Error, "");
  ASSERT_EQ(answered.Reports.size(), 1u);
  EXPECT_EQ(answered.Reports[0].ReplyStatusType, TReplyStatusType::Echo);
  EXPECT_EQ(answered.Reports[0].FromIpAddress, kFarAddress);
  EXPECT_EQ(answered.Reports[0].TimeToLive, 64);
  EXPECT_EQ(answered.Reports[0].BytesReceived, 60);

  ASSERT_TRUE(RouteThroughFarHostToNowhere());
  Outcome refused = PingFromNear("198.19.0.1", 1000, RunAs::Nobody);
  ASSERT_EQ(refused.Reports.size(), 1u) << refused.Error;
  EXPECT_EQ(refused.Reports[0].ReplyStatusType, TReplyStatusType::NetUnreachable);
  EXPECT_EQ(refused.Reports[0].FromIpAddress, kFarAddress);

  ASSERT_TRUE(SetSysctl(Far, "icmp_echo_ignore_all", "1"));
  Outcome silent = PingFromNear(kFarAddress, 200, RunAs::Nobody);
  ASSERT_EQ(silent.Reports.size(), 1u) << silent.Error;
  EXPECT_EQ(silent.Reports[0].ReplyStatusType, TReplyStatusType::TimedOut);
  EXPECT_GE(silent.Reports[0].MsRoundTripTime, 200u);
}

// The far host no longer answers by itself: a responder of the test's own plays its part,
// through a raw socket as root and through a ping socket without root.
class ScriptedFarHost : public FarHost {
 protected:
  void SetUp() override {
    FarHost::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(SetSysctl(Far, "icmp_echo_ignore_all", "1"));
    ASSERT_TRUE(SetSysctl(Near, "ping_group_range", "0 2147483647"));
  }

  static constexpr RunAs kSocketKinds[] = {RunAs::Root, RunAs::Nobody};
  static const char* SocketKind(RunAs as) {
    return as == RunAs::Root ? "raw socket" : "ping socket";
  }
};

// However long the answer takes within the wait, it is the answer, with its measured time.
TEST_F(ScriptedFarHost, LateAnswerIsReportedWithItsRoundTripTime) {
  for (RunAs as : kSocketKinds) {
    SCOPED_TRACE(SocketKind(as));
    EchoResponder responder(Far, FarAnswer{.Delay = std::chrono::milliseconds(30)});
    Outcome outcome = PingFromNear(kFarAddress, 1000, as);
    ASSERT_EQ(outcome.Reports.size(), 1u) << outcome.Error;
    const TReplyStatus& reply = outcome.Reports[0];
    EXPECT_EQ(reply.ReplyStatusType, TReplyStatusType::Echo);
    EXPECT_GE(reply.MsRoundTripTime, 30u);
    EXPECT_LT(reply.MsRoundTripTime, 1000u);
    EXPECT_EQ(reply.FromIpAddress, kFarAddress);
    EXPECT_EQ(reply.BytesReceived, 60);
    EXPECT_EQ(reply.TimeToLive, 64);
    EXPECT_EQ(responder.Answered(), 1);
    EXPECT_EQ(responder.Problem(), "");
  }
}

struct ErrorCase {
  std::uint8_t Type, Code;
  TReplyStatusType Expected;
};

TEST_F(ScriptedFarHost, ErrorsAboutTheRequestAreReportedByTheirKind) {
  const ErrorCase cases[] = {
      {3, 0, TReplyStatusType::NetUnreachable},      {3, 1, TReplyStatusType::HostUnreachable},
      {3, 2, TReplyStatusType::ProtocolUnreachable}, {3, 3, TReplyStatusType::PortUnreachable},
      {3, 4, TReplyStatusType::FragmentationNeeded}, {3, 13, TReplyStatusType::AdminProhibited},
      {3, 5, TReplyStatusType::Unreachable},         {11, 0, TReplyStatusType::TimeExceeded},
      {12, 0, TReplyStatusType::ParameterProblem},
  };
  for (RunAs as : kSocketKinds) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(SocketKind(as)) + ", ICMP type " + std::to_string(c.Type) +
                   " code " + std::to_string(c.Code));
      FarAnswer error{
          .Kind = FarAnswer::AnswerKind::IcmpError, .ErrorType = c.Type, .ErrorCode = c.Code};
      EchoResponder responder(Far, error);
      Outcome outcome = PingFromNear(kFarAddress, 1000, as);
      ASSERT_EQ(outcome.Reports.size(), 1u) << outcome.Error;
      EXPECT_EQ(outcome.Reports[0].ReplyStatusType, c.Expected);
      EXPECT_EQ(outcome.Reports[0].FromIpAddress, kFarAddress);
      EXPECT_LT(outcome.Reports[0].MsRoundTripTime, 1000u);
      EXPECT_EQ(responder.Problem(), "");
    }
  }
}

struct ForgedAnswer {
  const char* What;
  FarAnswer Answer;
  TReplyStatusType Expected;
};

// Only an answer or an error about this very request counts: one carrying another client's
// identifier or an earlier sequence number, an answer from another address, or an error quoting
// a request to another host is passed over and the wait goes on to its end.
TEST_F(ScriptedFarHost, OnlyAnswersAndErrorsAboutTheRequestItselfCount) {
  using AnswerKind = FarAnswer::AnswerKind;
  const ForgedAnswer answers[] = {
      {"an answer with another identifier", {.IdentifierShift = 1}, TReplyStatusType::TimedOut},
      {"an answer with an earlier sequence number",
       {.SequenceShift = -1},
       TReplyStatusType::TimedOut},
      {"an answer from another address",
       {.From = FarHostNetwork::kFarOtherAddress},
       TReplyStatusType::TimedOut},
      {"an error quoting another identifier",
       {.Kind = AnswerKind::IcmpError, .IdentifierShift = 1},
       TReplyStatusType::TimedOut},
      {"an error quoting an earlier sequence number",
       {.Kind = AnswerKind::IcmpError, .SequenceShift = -1},
       TReplyStatusType::TimedOut},
      {"an error quoting a request to another host",
       {.Kind = AnswerKind::IcmpError, .QuotedTarget = FarHostNetwork::kFarOtherAddress},
       TReplyStatusType::TimedOut},
      {"the answer to the request", {}, TReplyStatusType::Echo},
      {"an error quoting the request",
       {.Kind = AnswerKind::IcmpError},
       TReplyStatusType::HostUnreachable},
  };
  for (RunAs as : kSocketKinds) {
    for (const ForgedAnswer& answer : answers) {
      SCOPED_TRACE(std::string(SocketKind(as)) + ", " + answer.What);
      EchoResponder responder(Far, answer.Answer);
      Outcome outcome = PingFromNear(kFarAddress, 300, as);
      ASSERT_EQ(outcome.Reports.size(), 1u) << outcome.Error;
      EXPECT_EQ(outcome.Reports[0].ReplyStatusType, answer.Expected);
      EXPECT_EQ(responder.Answered(), 1) << "the forgery was sent";
      EXPECT_EQ(responder.Problem(), "");
    }
  }
}

}  // namespace
