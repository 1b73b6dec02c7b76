#pragma once
// The ICMP echo client seam: one call sends one echo request and reports exactly once.
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// What one echo came to: the answer, nothing, or an ICMP error about the request.
enum class TReplyStatusType {
  Echo,      // the echo answer to this very request, from the host it was sent to
  TimedOut,  // nothing that concerns the request within the wait
  // ICMP errors quoting the request, from the host or from a router on the way.
  NetUnreachable,
  HostUnreachable,
  ProtocolUnreachable,
  PortUnreachable,
  FragmentationNeeded,
  AdminProhibited,
  Unreachable,  // destination unreachable for another reason
  TimeExceeded,
  ParameterProblem,
};

struct TReplyStatus {
  int SequenceId = 0;
  std::string FromIpAddress;
  int BytesReceived = 0;
  // Whole milliseconds from sending to the end of waiting, truncated: an answer reports its
  // round-trip time (0 under a millisecond), a time-out reports its wait.
  unsigned MsRoundTripTime = 0;
  int TimeToLive = 0;
  TReplyStatusType ReplyStatusType = TReplyStatusType::TimedOut;
};

// Raised when an echo cannot be sent at all (a host that cannot be resolved, no socket).
class EEchoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IEchoClient {
 public:
  using ReplyHandler = std::function<void(const TReplyStatus&)>;
  virtual ~IEchoClient() = default;

  std::string Host;
  int ReceiveTimeout = 1000;  // milliseconds
  ReplyHandler OnReply;

  // Sends one echo request to Host, waits at most ReceiveTimeout for the matching reply and
  // calls OnReply once, for a reply and for a time-out alike, before returning.
  virtual void Ping() = 0;
};

}  // namespace platform
