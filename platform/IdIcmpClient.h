#pragma once
// The echo client behind IdIcmpClient1, over a Linux ICMP socket.
//
// Each Ping() opens its own socket, sends one echo request with a 32-byte payload and waits for
// the answer to exactly that request (same identifier and sequence number). A socket kept open
// between calls would queue every ICMP packet the host receives in the meantime.
//
// The socket is raw when the process may open one (root or CAP_NET_RAW); otherwise the
// unprivileged datagram kind (allowed by net.ipv4.ping_group_range); with neither, Ping() raises
// EEchoError saying what is needed.
//
// What a reply reports:
// - SequenceId: the request's sequence number, one higher each call (wrapping at 16 bits).
// - BytesReceived: the whole IP packet of the reply, IP header included, as a raw socket reads
//   it (60 for an echo answer without IP options). A datagram socket hands over only the ICMP
//   message, so there the 20 bytes of a plain IP header are added.
// - FromIpAddress, TimeToLive: the reply's source address and the TTL of its IP header.
// - ReplyStatusType: Echo for the echo answer to our request (our identifier and sequence
//   number, from the address the request went to); the kind of the ICMP error for an error
//   whose quoted packet is our request (destination unreachable by its code, time exceeded,
//   parameter problem); TimedOut when neither came within the wait. Anything else is passed
//   over and the wait goes on.
// - MsRoundTripTime: whole milliseconds of the monotonic clock from sending to the end of
//   waiting, truncated: the round-trip time of an answer or error, whatever it is; a time-out
//   reports its wait and never 0.
// On a time-out FromIpAddress is empty and BytesReceived and TimeToLive are 0.
#include <cstdint>

#include "platform/EchoClient.h"

namespace platform {

class TIdIcmpClient : public IEchoClient {
 public:
  TIdIcmpClient();
  void Ping() override;

 private:
  std::uint16_t Identifier;
  std::uint16_t LastSequence = 0;
};

}  // namespace platform
