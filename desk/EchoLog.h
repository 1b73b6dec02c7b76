#pragma once
// The echo log of the link check: what one echo means for the link and the line Memo2 shows
// for it. The lines are ASCII, so the same bytes in Big5.
#include <string>

#include "platform/EchoClient.h"

namespace desk {

// Only the echo answer to the request itself makes a good link, however long it took; a
// time-out or an ICMP error about the request does not.
bool IsGoodEcho(const platform::TReplyStatus& status);

// The line of one echo, numbered echoNumber (1 to 4) at its end:
// - an answer under a millisecond:
//     "ICMP_SEQ=5 Reply from <terminal> [<from>] : Bytes=60 time<10 ms TTL=64---->1"
// - an answer of 1 ms or more:
//     "ICMP_SEQ=5 Reply from <terminal> [<from>] : Bytes=60 time=37 ms TTL=64---->1"
// - a time-out: "Request Timed out.---->1"
// - an ICMP error: its name and a full stop, e.g. "Destination host unreachable.---->1"
std::string EchoLogLine(const platform::TReplyStatus& status, const std::string& terminalIP,
                        int echoNumber);

}  // namespace desk
