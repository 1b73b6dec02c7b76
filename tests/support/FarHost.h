#pragma once
// A far host for echo tests: two network namespaces of their own joined by a veth pair, and a
// responder in the far one that answers echo requests as a test says (late, with an ICMP error,
// or with an answer to another request). Nothing is sent outside the two namespaces.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Runs a shell command quietly; true when it succeeded.
bool RunQuietly(const std::string& command);

// Moves the calling thread into the network namespace of `ip netns` called `name`; false when
// it cannot. Sockets the thread opens afterwards belong to that namespace.
bool EnterNetworkNamespace(const std::string& name);

// Keeps the calling thread in a network namespace while it lives, then takes it back to the
// namespace it came from. Sockets opened before stay in theirs.
class NetworkNamespaceVisit {
 public:
  explicit NetworkNamespaceVisit(const std::string& name);
  ~NetworkNamespaceVisit();
  NetworkNamespaceVisit(const NetworkNamespaceVisit&) = delete;
  NetworkNamespaceVisit& operator=(const NetworkNamespaceVisit&) = delete;

 private:
  int home_;
};

// The namespaces "near" (198.18.0.1/24, the client's side) and "far" (198.18.0.2/24 and a
// second address 198.18.0.3/24), in the block set aside for network tests. Deleted with it.
class FarHostNetwork {
 public:
  static constexpr const char* kNearAddress = "198.18.0.1";
  static constexpr const char* kFarAddress = "198.18.0.2";
  static constexpr const char* kFarOtherAddress = "198.18.0.3";

  FarHostNetwork() = default;
  ~FarHostNetwork();
  FarHostNetwork(const FarHostNetwork&) = delete;
  FarHostNetwork& operator=(const FarHostNetwork&) = delete;

  // Creates both namespaces; returns why it cannot on this machine (not root, no `ip netns`)
  // or empty when they are up. Throws when a step fails after the first namespace was made.
  std::string Create();

  // Sets net.ipv4.<name> inside one of the namespaces.
  bool SetSysctl(const std::string& ns, const std::string& name, const std::string& value);

  const std::string& Near() const { return near_; }
  const std::string& Far() const { return far_; }

 private:
  std::string near_, far_;
  std::vector<std::string> created_;
};

// How the responder answers each echo request that reaches it.
struct FarAnswer {
  enum class AnswerKind { Echo, IcmpError };
  AnswerKind Kind = AnswerKind::Echo;
  std::chrono::milliseconds Delay{0};
  // Added to the identifier and sequence number of the answer, or of the request an error
  // quotes: anything but 0 makes it about another request.
  int IdentifierShift = 0;
  int SequenceShift = 0;
  // The ICMP error sent (type 3, destination unreachable, code 1, host unreachable, unless
  // said otherwise).
  std::uint8_t ErrorType = 3;
  std::uint8_t ErrorCode = 1;
  // The address the answer comes from; empty: the far host's first address.
  std::string From{};
  // The destination an error says the quoted request had; empty: the request's own.
  std::string QuotedTarget{};
};

// Answers every echo request reaching the namespace as told, from a thread of its own, until
// destroyed. The namespace's own echo answers should be off (icmp_echo_ignore_all).
class EchoResponder {
 public:
  EchoResponder(const std::string& ns, FarAnswer answer);
  ~EchoResponder();
  EchoResponder(const EchoResponder&) = delete;
  EchoResponder& operator=(const EchoResponder&) = delete;

  int Answered() const { return answered_; }
  // The first thing that went wrong in the responder, or empty.
  std::string Problem() const;

 private:
  void Serve(int fd);
  void Answer(int fd, const std::vector<std::uint8_t>& request, const void* to);
  long Send(int fd, const std::vector<std::uint8_t>& message, const void* to) const;
  void Fail(const std::string& what);

  FarAnswer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  mutable std::mutex mutex_;
  std::string problem_;
  std::thread thread_;
};

}  // namespace testing_support
