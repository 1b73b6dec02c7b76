#include "platform/IcmpEcho.h"

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::EEchoError;
using platform::TIdIcmpClient;
using platform::TReplyStatus;
using platform::TReplyStatusType;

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

struct TLoopbackCase {
  const char* Host;
  const char* ReplyFrom;
};

void PrintTo(const TLoopbackCase& c, std::ostream* out) { *out << c.Host; }

class LoopbackEcho : public ::testing::TestWithParam<TLoopbackCase> {};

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
                         ::testing::Values(TLoopbackCase{"127.0.0.1", "127.0.0.1"},
                                           TLoopbackCase{"127.0.0.2", "127.0.0.2"},
                                           TLoopbackCase{"localhost", "127.0.0.1"}));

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
    EXPECT_NE(std::string(error.what()).find("no such terminal"), std::string::npos) << error.what();
  }
  EXPECT_EQ(reports, 0);
}

std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

std::uint16_t Checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) sum += Word(&bytes[i]);  // even length here
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// A private network of two namespaces joined by a veth pair: the client's side "near" has
// 198.18.0.1/24, the far host 198.18.0.2/24 (a block set aside for network tests). The host's
// own network is not touched. Pings run in a child process that enters the near namespace and
// may drop root, and hand their reports back as text lines.
class FarHost : public ::testing::Test {
 protected:
  static constexpr const char* kFarAddress = "198.18.0.2";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "creating network namespaces needs root";
    if (std::system("ip netns list >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "ip netns is not available (install iproute2)";
    const std::string suffix = std::to_string(::getpid());
    Near = "varnel-icmp-near-" + suffix;
    Far = "varnel-icmp-far-" + suffix;
    if (!Run("ip netns add " + Near)) GTEST_SKIP() << "cannot create a network namespace here";
    Created.push_back(Near);
    ASSERT_TRUE(Run("ip netns add " + Far));
    Created.push_back(Far);
    ASSERT_TRUE(Run("ip -n " + Near + " link add v0 type veth peer name v1 netns " + Far));
    ASSERT_TRUE(Run("ip -n " + Near + " addr add 198.18.0.1/24 dev v0"));
    ASSERT_TRUE(Run("ip -n " + Far + " addr add 198.18.0.2/24 dev v1"));
    for (const std::string& side : Created) ASSERT_TRUE(Run("ip -n " + side + " link set lo up"));
    ASSERT_TRUE(Run("ip -n " + Near + " link set v0 up"));
    ASSERT_TRUE(Run("ip -n " + Far + " link set v1 up"));
  }

  void TearDown() override {
    for (const std::string& name : Created) Run("ip netns del " + name);
  }

  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  bool SetSysctl(const std::string& ns, const std::string& name, const std::string& value) {
    return Run("ip netns exec " + ns + " sh -c \"echo " + value + " > /proc/sys/net/ipv4/" + name + "\"");
  }

  // The far host becomes a router without a route on: it answers a packet for 198.19.0.1
  // with "network unreachable".
  bool RouteThroughFarHostToNowhere() {
    return SetSysctl(Far, "ip_forward", "1") && Run("ip -n " + Near + " route add 198.19.0.0/16 via " + kFarAddress);
  }

  // Moves the calling thread into the namespace.
  static bool EnterNamespace(const std::string& name) {
    int ns = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0) ::close(ns);
    return entered;
  }

  // Plays the far host's part by hand: waits for the next echo request to reach it and answers
  // with the request's identifier and sequence number shifted by the given amounts.
  std::thread AnswerFromFar(int identifierShift, int sequenceShift) {
    std::promise<void> listening;
    std::future<void> ready = listening.get_future();
    std::thread responder([=, this, listening = std::move(listening)]() mutable {
      int fd = EnterNamespace(Far) ? ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) : -1;
      listening.set_value();
      ASSERT_GE(fd, 0) << "no raw socket in the far namespace";
      std::vector<std::uint8_t> packet(1500);
      sockaddr_in from{};
      for (;;) {
        pollfd wait{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 2000), 1) << "no echo request reached the far host";
        socklen_t length = sizeof from;
        ssize_t size = ::recvfrom(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        ASSERT_GT(size, 28);
        packet.resize(size);
        if (packet[20] == 8) break;
        packet.resize(1500);
      }
      std::vector<std::uint8_t> reply(packet.begin() + 20, packet.end());
      reply[0] = 0;
      PutWord(&reply[4], static_cast<std::uint16_t>(Word(&reply[4]) + identifierShift));
      PutWord(&reply[6], static_cast<std::uint16_t>(Word(&reply[6]) + sequenceShift));
      PutWord(&reply[2], 0);
      PutWord(&reply[2], Checksum(reply));
      EXPECT_EQ(::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from),
                static_cast<ssize_t>(reply.size()));
      ::close(fd);
    });
    ready.wait();
    return responder;
  }

  struct TOutcome {
    std::vector<TReplyStatus> Reports;
    std::string Error;  // the text of an EEchoError; empty when none was raised
  };

  std::string Near, Far;

  enum class TAs { Root, Nobody, RootUnderSignals };

  TOutcome PingFromNear(const std::string& host, int timeout, TAs as = TAs::Root) {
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
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << text;
    return Parse(text);
  }

 private:
  int PingInChild(const std::string& host, int timeout, TAs as, int out) {
    if (!EnterNamespace(Near)) return 2;
    if (as == TAs::Nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return 3;
    if (as == TAs::RootUnderSignals) InterruptEvery10Ms();
    std::ostringstream lines;
    try {
      TIdIcmpClient client;
      client.Host = host;
      client.ReceiveTimeout = timeout;
      for (const TReplyStatus& r : PingOnce(client))
        lines << static_cast<int>(r.ReplyStatusType) << ' ' << r.SequenceId << ' ' << r.BytesReceived << ' '
              << r.MsRoundTripTime << ' ' << r.TimeToLive << ' ' << r.FromIpAddress << '\n';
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

  static TOutcome Parse(const std::string& text) {
    TOutcome outcome;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("! ", 0) == 0) {
        outcome.Error = line.substr(2);
        continue;
      }
      std::istringstream fields(line);
      TReplyStatus r;
      int kind = 0;
      fields >> kind >> r.SequenceId >> r.BytesReceived >> r.MsRoundTripTime >> r.TimeToLive >> r.FromIpAddress;
      r.ReplyStatusType = static_cast<TReplyStatusType>(kind);
      outcome.Reports.push_back(r);
    }
    return outcome;
  }

  std::vector<std::string> Created;
};

TEST_F(FarHost, AnsweringHostReportsItsEchoAnswer) {
  TOutcome outcome = PingFromNear(kFarAddress, 1000);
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
  for (TAs as : {TAs::Root, TAs::RootUnderSignals}) {
    SCOPED_TRACE(as == TAs::Root ? "undisturbed" : "under signals");
    TOutcome outcome = PingFromNear(kFarAddress, 200, as);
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
  TOutcome outcome = PingFromNear("198.19.0.1", 1000);
  EXPECT_EQ(outcome.Error, "");
  ASSERT_EQ(outcome.Reports.size(), 1u);
  EXPECT_EQ(outcome.Reports[0].ReplyStatusType, TReplyStatusType::Other);
  EXPECT_EQ(outcome.Reports[0].FromIpAddress, kFarAddress);
  EXPECT_LT(outcome.Reports[0].MsRoundTripTime, 1000u);
}

TEST_F(FarHost, WithoutRawOrPingSocketsTheErrorSaysWhatIcmpNeeds) {
  TOutcome outcome = PingFromNear(kFarAddress, 200, TAs::Nobody);
  EXPECT_TRUE(outcome.Reports.empty());
  EXPECT_NE(outcome.Error.find("CAP_NET_RAW"), std::string::npos) << outcome.Error;
  EXPECT_NE(outcome.Error.find("setcap cap_net_raw+ep"), std::string::npos) << outcome.Error;
  EXPECT_NE(outcome.Error.find("net.ipv4.ping_group_range"), std::string::npos) << outcome.Error;
}

// Without root the client falls back on a ping socket where the namespace allows them; the
// kernel then sets the identifier and delivers errors apart, and the reports must not change.
TEST_F(FarHost, WithoutRootAPingSocketReportsTheSameWay) {
  ASSERT_TRUE(SetSysctl(Near, "ping_group_range", "0 2147483647"));
  TOutcome answered = PingFromNear(kFarAddress, 1000, TAs::Nobody);
  EXPECT_EQ(answered.Error, "");
  ASSERT_EQ(answered.Reports.size(), 1u);
  EXPECT_EQ(answered.Reports[0].ReplyStatusType, TReplyStatusType::Echo);
  EXPECT_EQ(answered.Reports[0].FromIpAddress, kFarAddress);
  EXPECT_EQ(answered.Reports[0].TimeToLive, 64);
  EXPECT_EQ(answered.Reports[0].BytesReceived, 60);

  ASSERT_TRUE(RouteThroughFarHostToNowhere());
  TOutcome refused = PingFromNear("198.19.0.1", 1000, TAs::Nobody);
  ASSERT_EQ(refused.Reports.size(), 1u) << refused.Error;
  EXPECT_EQ(refused.Reports[0].ReplyStatusType, TReplyStatusType::Other);
  EXPECT_EQ(refused.Reports[0].FromIpAddress, kFarAddress);

  ASSERT_TRUE(SetSysctl(Far, "icmp_echo_ignore_all", "1"));
  TOutcome silent = PingFromNear(kFarAddress, 200, TAs::Nobody);
  ASSERT_EQ(silent.Reports.size(), 1u) << silent.Error;
  EXPECT_EQ(silent.Reports[0].ReplyStatusType, TReplyStatusType::TimedOut);
  EXPECT_GE(silent.Reports[0].MsRoundTripTime, 200u);
}

struct TForgedAnswer {
  const char* What;
  int IdentifierShift, SequenceShift;
  TReplyStatusType Expected;
};

// Only the answer to this very request counts: one carrying another client's identifier or an
// earlier sequence number is passed over and the wait goes on to its end.
TEST_F(FarHost, OnlyTheAnswerWithTheRequestsIdentifierAndSequenceCounts) {
  ASSERT_TRUE(SetSysctl(Far, "icmp_echo_ignore_all", "1"));
  for (TForgedAnswer answer : {TForgedAnswer{"another identifier", 1, 0, TReplyStatusType::TimedOut},
                               TForgedAnswer{"an earlier sequence number", 0, -1, TReplyStatusType::TimedOut},
                               TForgedAnswer{"the request's own numbers", 0, 0, TReplyStatusType::Echo}}) {
    SCOPED_TRACE(answer.What);
    std::thread responder = AnswerFromFar(answer.IdentifierShift, answer.SequenceShift);
    TOutcome outcome = PingFromNear(kFarAddress, 300);
    responder.join();
    ASSERT_EQ(outcome.Reports.size(), 1u) << outcome.Error;
    EXPECT_EQ(outcome.Reports[0].ReplyStatusType, answer.Expected);
  }
}

}  // namespace
