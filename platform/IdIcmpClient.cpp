#include "platform/IdIcmpClient.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPayloadSize = 32;
constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::size_t kPlainIpHeaderSize = 20;
constexpr std::uint8_t kEchoReply = 0, kEchoRequest = 8;

// The operator sees these through the default error box.
const std::string kNoIcmpSocketText =
    "ICMP echo needs a raw or a ping socket. On Linux run the program as root or grant it "
    "CAP_NET_RAW (setcap cap_net_raw+ep <program>), or allow ping sockets for its group "
    "(sysctl net.ipv4.ping_group_range)";
const std::string kUnresolvedHostText = "Cannot resolve host \"";
const std::string kSocketErrorText = "ICMP socket error: ";

std::string ErrnoText(int error) { return std::strerror(error); }

class IcmpSocket {
 public:
  IcmpSocket(int fd, bool datagram) : Fd(fd), Datagram(datagram) {}
  IcmpSocket(IcmpSocket&& other) noexcept
      : Fd(std::exchange(other.Fd, -1)), Datagram(other.Datagram) {}
  IcmpSocket& operator=(IcmpSocket&&) = delete;
  ~IcmpSocket() {
    if (Fd >= 0) ::close(Fd);
  }

  int Fd;
  // A datagram socket reads ICMP messages without their IP header; the kernel sets the
  // identifier of its requests and passes on only the answers carrying it.
  bool Datagram;
};

void EnableOption(int fd, int level, int name) {
  int on = 1;
  if (::setsockopt(fd, level, name, &on, sizeof on) != 0)
    throw EEchoError(kSocketErrorText + ErrnoText(errno));
}

// Lets through echo answers and the errors that carry a copy of our request; drops the rest
// (our own request seen on loopback, other hosts' requests) in the kernel.
void FilterRawIcmp(int fd) {
  icmp_filter filter{};
  filter.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED) |
                  (1U << ICMP_PARAMETERPROB));
  if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0)
    throw EEchoError(kSocketErrorText + ErrnoText(errno));
}

IcmpSocket OpenIcmpSocket() {
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    IcmpSocket raw(fd, false);
    FilterRawIcmp(fd);
    return raw;
  }
  if (errno != EPERM && errno != EACCES) throw EEchoError(kSocketErrorText + ErrnoText(errno));
  fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) throw EEchoError(kNoIcmpSocketText + " (" + ErrnoText(errno) + ")");
  IcmpSocket datagram(fd, true);
  EnableOption(fd, IPPROTO_IP, IP_RECVTTL);
  EnableOption(fd, IPPROTO_IP, IP_RECVERR);
  return datagram;
}

sockaddr_in ResolveIPv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  hints.ai_protocol = IPPROTO_ICMP;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    std::string reason = rc == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(rc);
    throw EEchoError(kUnresolvedHostText + host + "\": " + reason);
  }
  sockaddr_in address;
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  return address;
}

std::string DottedText(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::uint16_t Checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2)
    sum += (bytes[i] << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint16_t Word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> EchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
  std::vector<std::uint8_t> packet(kIcmpHeaderSize + kPayloadSize);
  packet[0] = kEchoRequest;
  PutWord(&packet[4], identifier);
  PutWord(&packet[6], sequence);
  for (std::size_t i = 0; i < kPayloadSize; ++i) packet[kIcmpHeaderSize + i] = 'a' + i % 23;
  PutWord(&packet[2], Checksum(packet));
  return packet;
}

// What identifies the answer to one request.
struct EchoKey {
  std::uint16_t Identifier;
  std::uint16_t Sequence;
  in_addr Target;

  bool IsOurRequest(const std::uint8_t* icmp, bool checkIdentifier) const {
    return icmp[0] == kEchoRequest && (!checkIdentifier || Word(icmp + 4) == Identifier) &&
           Word(icmp + 6) == Sequence;
  }
  bool IsTarget(in_addr address) const { return address.s_addr == Target.s_addr; }
};

// The kind of an ICMP error message, by its type and code.
TReplyStatusType ErrorKind(std::uint8_t type, std::uint8_t code) {
  if (type == ICMP_TIME_EXCEEDED) return TReplyStatusType::TimeExceeded;
  if (type == ICMP_PARAMETERPROB) return TReplyStatusType::ParameterProblem;
  switch (code) {
    case ICMP_NET_UNREACH:
    case ICMP_NET_UNKNOWN:
    case ICMP_NET_UNR_TOS:
      return TReplyStatusType::NetUnreachable;
    case ICMP_HOST_UNREACH:
    case ICMP_HOST_UNKNOWN:
    case ICMP_HOST_UNR_TOS:
      return TReplyStatusType::HostUnreachable;
    case ICMP_PROT_UNREACH:
      return TReplyStatusType::ProtocolUnreachable;
    case ICMP_PORT_UNREACH:
      return TReplyStatusType::PortUnreachable;
    case ICMP_FRAG_NEEDED:
      return TReplyStatusType::FragmentationNeeded;
    case ICMP_NET_ANO:
    case ICMP_HOST_ANO:
    case ICMP_PKT_FILTERED:
      return TReplyStatusType::AdminProhibited;
    default:
      return TReplyStatusType::Unreachable;
  }
}

struct EchoAnswer {
  TReplyStatusType Kind;
  std::string From;
  int Bytes;
  int TimeToLive;
};

// A raw read holds the IP header, then the ICMP message. An echo answer is ours when it comes
// from the target with our identifier and sequence number. An ICMP error carries the IP header
// and the first 8 bytes of the packet it is about: it is ours when that quoted packet is our
// request, an ICMP echo request to the target with our identifier and sequence number.
std::optional<EchoAnswer> RawAnswer(const std::uint8_t* packet, std::size_t size, in_addr from,
                                    const EchoKey& key) {
  const std::size_t headerSize = (packet[0] & 0x0F) * 4;
  if (size < headerSize + kIcmpHeaderSize) return std::nullopt;
  const std::uint8_t* icmp = packet + headerSize;
  const int timeToLive = packet[8];
  const int bytes = static_cast<int>(size);
  if (icmp[0] == kEchoReply) {
    if (!key.IsTarget(from) || Word(icmp + 4) != key.Identifier || Word(icmp + 6) != key.Sequence)
      return std::nullopt;
    return EchoAnswer{TReplyStatusType::Echo, DottedText(from), bytes, timeToLive};
  }
  const std::uint8_t* quoted = icmp + kIcmpHeaderSize;
  if (size < headerSize + kIcmpHeaderSize + kPlainIpHeaderSize) return std::nullopt;
  const std::size_t quotedHeaderSize = (quoted[0] & 0x0F) * 4;
  if (size < headerSize + kIcmpHeaderSize + quotedHeaderSize + kIcmpHeaderSize) return std::nullopt;
  in_addr quotedTarget;
  std::memcpy(&quotedTarget, quoted + 16, sizeof quotedTarget);
  if (quoted[9] != IPPROTO_ICMP || !key.IsTarget(quotedTarget)) return std::nullopt;
  if (!key.IsOurRequest(quoted + quotedHeaderSize, true)) return std::nullopt;
  return EchoAnswer{ErrorKind(icmp[0], icmp[1]), DottedText(from), bytes, timeToLive};
}

// A datagram read holds the ICMP message alone; the TTL comes as ancillary data. The kernel
// passes on only answers carrying the socket's identifier.
std::optional<EchoAnswer> DatagramAnswer(const std::uint8_t* icmp, std::size_t size, in_addr from,
                                         int timeToLive, const EchoKey& key) {
  if (size < kIcmpHeaderSize || icmp[0] != kEchoReply || Word(icmp + 6) != key.Sequence ||
      !key.IsTarget(from))
    return std::nullopt;
  return EchoAnswer{TReplyStatusType::Echo, DottedText(from),
                    static_cast<int>(size + kPlainIpHeaderSize), timeToLive};
}

// With IP_RECVERR a datagram socket queues ICMP errors apart: the data is the request the error
// quotes and the address is where that request went; the ancillary data names the error and
// the router or host that sent it.
std::optional<EchoAnswer> QueuedError(const IcmpSocket& socket, const EchoKey& key) {
  std::array<std::uint8_t, 576> data;
  std::array<char, 512> control;
  sockaddr_in quotedTarget{};
  iovec io{data.data(), data.size()};
  msghdr message{};
  message.msg_name = &quotedTarget;
  message.msg_namelen = sizeof quotedTarget;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t size = ::recvmsg(socket.Fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (size < static_cast<ssize_t>(kIcmpHeaderSize) || !key.IsOurRequest(data.data(), false) ||
      !key.IsTarget(quotedTarget.sin_addr))
    return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
    auto* error = reinterpret_cast<sock_extended_err*>(CMSG_DATA(c));
    if (error->ee_origin != SO_EE_ORIGIN_ICMP) continue;
    auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(error));
    // The error's own packet is not handed over: its size and TTL are unknown here.
    return EchoAnswer{ErrorKind(error->ee_type, error->ee_code), DottedText(offender->sin_addr), 0,
                      0};
  }
  return std::nullopt;
}

std::optional<EchoAnswer> ReadAnswer(const IcmpSocket& socket, const EchoKey& key) {
  std::array<std::uint8_t, 1500> packet;
  std::array<char, 128> control;
  sockaddr_in from{};
  iovec io{packet.data(), packet.size()};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t size = ::recvmsg(socket.Fd, &message, MSG_DONTWAIT);
  if (size < 0) {
    if (errno == EAGAIN || errno == EINTR) return std::nullopt;
    throw EEchoError(kSocketErrorText + ErrnoText(errno));
  }
  if (!socket.Datagram) return RawAnswer(packet.data(), size, from.sin_addr, key);
  int timeToLive = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
      std::memcpy(&timeToLive, CMSG_DATA(c), sizeof timeToLive);
  return DatagramAnswer(packet.data(), size, from.sin_addr, timeToLive, key);
}

void SendRequest(const IcmpSocket& socket, const sockaddr_in& target,
                 const std::vector<std::uint8_t>& request, const std::string& host) {
  while (::sendto(socket.Fd, request.data(), request.size(), 0,
                  reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
    if (errno != EINTR) throw EEchoError(kSocketErrorText + host + ": " + ErrnoText(errno));
  }
}

// Waits until the answer comes or the deadline passes; nullopt means timed out.
std::optional<EchoAnswer> AwaitAnswer(const IcmpSocket& socket, const EchoKey& key,
                                      Clock::time_point deadline) {
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    pollfd wait{socket.Fd, POLLIN, 0};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw EEchoError(kSocketErrorText + ErrnoText(errno));
    if (ready <= 0) continue;
    if (wait.revents & POLLERR) {
      if (auto answer = QueuedError(socket, key)) return answer;
      // An error that is not queued must still be taken off, or poll would report it forever.
      int pending = 0;
      socklen_t length = sizeof pending;
      ::getsockopt(socket.Fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    }
    if (wait.revents & POLLIN)
      if (auto answer = ReadAnswer(socket, key)) return answer;
  }
  return std::nullopt;
}

std::uint16_t NewIdentifier() {
  // Clients in one process differ by their identifier, like processes do by their id.
  static std::atomic<unsigned> clients{0};
  return static_cast<std::uint16_t>(::getpid() + 4099U * clients++);
}

}  // namespace

TIdIcmpClient::TIdIcmpClient() : Identifier(NewIdentifier()) {}

void TIdIcmpClient::Ping() {
  const sockaddr_in target = ResolveIPv4(Host);
  IcmpSocket socket = OpenIcmpSocket();
  const EchoKey key{Identifier, ++LastSequence, target.sin_addr};

  const Clock::time_point sent = Clock::now();
  SendRequest(socket, target, EchoRequest(key.Identifier, key.Sequence), Host);
  std::optional<EchoAnswer> answer =
      AwaitAnswer(socket, key, sent + std::chrono::milliseconds(std::max(ReceiveTimeout, 0)));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);

  TReplyStatus status;
  status.SequenceId = key.Sequence;
  status.MsRoundTripTime = static_cast<unsigned>(waited.count());
  if (answer) {
    status.ReplyStatusType = answer->Kind;
    status.FromIpAddress = answer->From;
    status.BytesReceived = answer->Bytes;
    status.TimeToLive = answer->TimeToLive;
  } else if (status.MsRoundTripTime == 0) {
    status.MsRoundTripTime = 1;  // only with a zero time-out: a time-out never reads as a reply
  }
  if (OnReply) OnReply(status);
}

}  // namespace platform
