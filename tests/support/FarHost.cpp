/*
 * Builds two joined network namespaces with the ip command and answers echo requests in one of
 * them from a raw ICMP socket. A thread that enters a namespace opens its sockets there, which is
 * how the responder listens on the far side while its creator stays where it was. The responder's
 * thread polls for requests, builds a reply or an ICMP error with fresh checksums, waits the
 * configured delay and sends it. Failures on that thread are kept as text for the test to read,
 * since they cannot be thrown to it.
 */
#include "tests/support/FarHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr std::uint8_t kEchoReply = 0, kEchoRequest = 8;
constexpr std::size_t kIcmpHeaderSize = 8;

std::uint16_t Word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

// The Internet checksum of bytes [from, from + size), written into the 2 bytes at `field`.
void PutChecksum(std::uint8_t* from, std::size_t size, std::uint8_t* field) {
  // The field lies inside the summed range, so it must count as zero.
  PutWord(field, 0);
  std::uint32_t sum = 0;
  // Adds big-endian 16-bit words; an odd last byte is the high half of a word padded with zero.
  for (std::size_t i = 0; i < size; i += 2)
    sum += (from[i] << 8) | (i + 1 < size ? from[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // A sum of 0x2F00F folds to 0xF00F + 2 = 0xF011, and its complement 0x0FEE is stored.
  PutWord(field, static_cast<std::uint16_t>(~sum));
}

// Identifier and sequence number are at bytes 4 and 6 of an echo header. The cast wraps them at 16
// bits: 65535 shifted by 1 becomes 0.
void ShiftNumbers(std::uint8_t* icmp, int identifierShift, int sequenceShift) {
  PutWord(icmp + 4, static_cast<std::uint16_t>(Word(icmp + 4) + identifierShift));
  PutWord(icmp + 6, static_cast<std::uint16_t>(Word(icmp + 6) + sequenceShift));
}

in_addr Address(const std::string& dotted) {
  in_addr address{};
  if (::inet_pton(AF_INET, dotted.c_str(), &address) != 1)
    throw std::invalid_argument("not an IPv4 address: " + dotted);
  return address;
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool EnterNetworkNamespace(const std::string& name) {
  int ns = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  // setns moves the calling thread alone. The descriptor can be closed afterwards, as the thread
  // itself keeps the namespace in use.
  bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
  if (ns >= 0) ::close(ns);
  return entered;
}

NetworkNamespaceVisit::NetworkNamespaceVisit(const std::string& name)
    : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  if (home_ < 0)
    throw std::runtime_error("cannot open this thread's network namespace: " + ErrnoText());
  // The destructor does not run when a constructor throws, so home_ is closed by hand here.
  if (!EnterNetworkNamespace(name)) {
    ::close(home_);
    throw std::runtime_error("cannot enter the network namespace " + name);
  }
}

NetworkNamespaceVisit::~NetworkNamespaceVisit() {
  if (::setns(home_, CLONE_NEWNET) != 0) std::abort();  // the thread must not stay away
  ::close(home_);
}

FarHostNetwork::~FarHostNetwork() {
  for (const std::string& name : created_) RunQuietly("ip netns del " + name);
}

std::string FarHostNetwork::Create() {
  if (::geteuid() != 0) return "creating network namespaces needs root";
  if (!RunQuietly("ip netns list")) return "ip netns is not available (install iproute2)";
  // The process id and this counter keep names apart between test processes and between networks
  // within one process.
  static std::atomic<int> networks{0};
  const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(networks++);
  near_ = "varnel-near-" + suffix;
  far_ = "varnel-far-" + suffix;
  if (!RunQuietly("ip netns add " + near_)) return "cannot create a network namespace here";
  // Noted as soon as it exists, so the destructor deletes it even when a later step throws.
  created_.push_back(near_);
  const std::string steps[] = {
      "ip netns add " + far_,
      "ip -n " + near_ + " link add v0 type veth peer name v1 netns " + far_,
      "ip -n " + near_ + " addr add " + kNearAddress + "/24 dev v0",
      "ip -n " + far_ + " addr add " + kFarAddress + "/24 dev v1",
      "ip -n " + far_ + " addr add " + kFarOtherAddress + "/24 dev v1",
      "ip -n " + near_ + " link set lo up",
      "ip -n " + far_ + " link set lo up",
      "ip -n " + near_ + " link set v0 up",
      "ip -n " + far_ + " link set v1 up",
  };
  for (const std::string& step : steps) {
    if (!RunQuietly(step)) throw std::runtime_error("setting up the test network failed: " + step);
    // The far namespace is noted only once its own step has succeeded.
    if (step == steps[0]) created_.push_back(far_);
  }
  return "";
}

bool FarHostNetwork::SetSysctl(const std::string& ns, const std::string& name,
                               const std::string& value) {
  return RunQuietly("ip netns exec " + ns + " sh -c \"echo " + value + " > /proc/sys/net/ipv4/" +
                    name + "\"");
}

EchoResponder::EchoResponder(const std::string& ns, FarAnswer answer) : answer_(std::move(answer)) {
  // The thread hands its descriptor, or -1, back through the promise. The constructor waits for
  // it, so requests sent after construction find the socket open.
  std::promise<int> opened;
  std::future<int> socket = opened.get_future();
  thread_ = std::thread([this, ns, opened = std::move(opened)]() mutable {
    int fd =
        EnterNetworkNamespace(ns) ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1;
    opened.set_value(fd);
    if (fd < 0) return;
    Serve(fd);
    ::close(fd);
  });
  // Nothing is thrown here: the thread has ended by itself, Problem() tells why, and the
  // destructor still joins it.
  if (socket.get() < 0) Fail("no raw ICMP socket in the namespace " + ns);
}

EchoResponder::~EchoResponder() {
  stop_ = true;
  thread_.join();
}

std::string EchoResponder::Problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

void EchoResponder::Fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Later failures are often consequences of the first, so the first one is kept.
  if (problem_.empty()) problem_ = what;
}

void EchoResponder::Serve(int fd) {
  std::vector<std::uint8_t> packet(1500);
  while (!stop_) {
    pollfd wait{fd, POLLIN, 0};
    // The 20 ms timeout lets the loop notice stop_ when no packet arrives.
    if (::poll(&wait, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t size = ::recvfrom(fd, packet.data(), packet.size(), 0,
                              reinterpret_cast<sockaddr*>(&from), &length);
    if (size <= 0) continue;
    // A raw socket delivers the IP header too. Its low four bits give the length in 4-byte words:
    // 0x45 means 5 * 4 = 20 bytes.
    const std::size_t headerSize = (packet[0] & 0x0F) * 4;
    if (static_cast<std::size_t>(size) < headerSize + kIcmpHeaderSize ||
        packet[headerSize] != kEchoRequest)
      continue;
    Answer(fd, std::vector<std::uint8_t>(packet.begin(), packet.begin() + size), &from);
  }
}

// Sends from the address of answer_.From when one is given (a bound raw socket would only
// see requests to that address), from the kernel's choice otherwise.
long EchoResponder::Send(int fd, const std::vector<std::uint8_t>& message, const void* to) const {
  iovec io{const_cast<std::uint8_t*>(message.data()), message.size()};
  msghdr header{};
  header.msg_name = const_cast<void*>(to);
  header.msg_namelen = sizeof(sockaddr_in);
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (!answer_.From.empty()) {
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* source = CMSG_FIRSTHDR(&header);
    source->cmsg_level = IPPROTO_IP;
    source->cmsg_type = IP_PKTINFO;
    source->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst sets the source address of an outgoing packet, in spite of its name.
    info.ipi_spec_dst = Address(answer_.From);
    std::memcpy(CMSG_DATA(source), &info, sizeof info);
  }
  return ::sendmsg(fd, &header, 0);
}

// An echo answer is the request's ICMP message turned round; an ICMP error quotes the
// request's IP header and the first 8 bytes after it.
void EchoResponder::Answer(int fd, const std::vector<std::uint8_t>& request, const void* to) {
  const std::size_t headerSize = (request[0] & 0x0F) * 4;
  std::vector<std::uint8_t> message;
  if (answer_.Kind == FarAnswer::AnswerKind::Echo) {
    // Keeps the request's identifier, sequence number and payload, by which the client matches the
    // answer.
    message.assign(request.begin() + headerSize, request.end());
    message[0] = kEchoReply;
    ShiftNumbers(message.data(), answer_.IdentifierShift, answer_.SequenceShift);
  } else {
    message.assign(kIcmpHeaderSize, 0);
    message[0] = answer_.ErrorType;
    message[1] = answer_.ErrorCode;
    // With a 20-byte IP header the error is 8 + 20 + 8 = 36 bytes long.
    std::copy_n(request.begin(), headerSize + kIcmpHeaderSize, std::back_inserter(message));
    std::uint8_t* quoted = message.data() + kIcmpHeaderSize;
    if (!answer_.QuotedTarget.empty()) {
      const in_addr target = Address(answer_.QuotedTarget);
      // The destination address is at byte 16 of an IPv4 header.
      std::memcpy(quoted + 16, &target, sizeof target);
    }
    // The quoted header's checksum, at byte 10, has to follow the changed address.
    PutChecksum(quoted, headerSize, quoted + 10);
    ShiftNumbers(quoted + headerSize, answer_.IdentifierShift, answer_.SequenceShift);
  }
  // Comes after all changes to the message, because it covers every byte of it.
  PutChecksum(message.data(), message.size(), message.data() + 2);
  // The delay holds up the serving thread, so requests that arrive meanwhile are answered one
  // after another.
  std::this_thread::sleep_for(answer_.Delay);
  if (Send(fd, message, to) != static_cast<ssize_t>(message.size())) {
    Fail("sending the answer failed: " + ErrnoText());
    return;
  }
  ++answered_;
}

}  // namespace testing_support
