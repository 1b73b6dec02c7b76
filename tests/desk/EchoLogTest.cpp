// The echo log's lines and what each echo means for the link.
#include <gtest/gtest.h>

#include "desk/EchoLog.h"

namespace {

using platform::TReplyStatus;
using platform::TReplyStatusType;

TReplyStatus Reply(TReplyStatusType kind, unsigned ms) {
  TReplyStatus status;
  status.SequenceId = 17;
  status.FromIpAddress = "10.1.2.3";
  status.BytesReceived = 60;
  status.MsRoundTripTime = ms;
  status.TimeToLive = 61;
  status.ReplyStatusType = kind;
  return status;
}

struct LineCase {
  TReplyStatusType Kind;
  unsigned Ms;
  // Serves twice: the result expected from IsGoodEcho, and whether Line is only the tail after the
  // common answer text or the whole line.
  bool Good;
  const char* Line;
};

TEST(EchoLog, EachEchoHasItsLineAndOnlyTheAnswerIsAGoodLink) {
  const char* answer = "ICMP_SEQ=17 Reply from 10.1.2.3 [10.1.2.3] : Bytes=60 ";
  // A time of 0 ms reads "time<10 ms" while 1 ms is already printed exactly. HostUnreachable comes
  // with 0 and 12 ms to show that the time does not alter a failure's line.
  const LineCase cases[] = {
      {TReplyStatusType::Echo, 0, true, "time<10 ms TTL=61---->3"},
      {TReplyStatusType::Echo, 1, true, "time=1 ms TTL=61---->3"},
      {TReplyStatusType::Echo, 37, true, "time=37 ms TTL=61---->3"},
      {TReplyStatusType::Echo, 999, true, "time=999 ms TTL=61---->3"},
      {TReplyStatusType::TimedOut, 1000, false, "Request Timed out.---->3"},
      {TReplyStatusType::NetUnreachable, 0, false, "Destination net unreachable.---->3"},
      {TReplyStatusType::HostUnreachable, 0, false, "Destination host unreachable.---->3"},
      {TReplyStatusType::HostUnreachable, 12, false, "Destination host unreachable.---->3"},
      {TReplyStatusType::ProtocolUnreachable, 0, false, "Destination protocol unreachable.---->3"},
      {TReplyStatusType::PortUnreachable, 0, false, "Destination port unreachable.---->3"},
      {TReplyStatusType::FragmentationNeeded, 0, false, "Fragmentation needed.---->3"},
      {TReplyStatusType::AdminProhibited, 0, false,
       "Communication administratively prohibited.---->3"},
      {TReplyStatusType::Unreachable, 0, false, "Destination unreachable.---->3"},
      {TReplyStatusType::TimeExceeded, 0, false, "Time to live exceeded.---->3"},
      {TReplyStatusType::ParameterProblem, 0, false, "Parameter problem.---->3"},
  };
  for (const LineCase& c : cases) {
    const TReplyStatus status = Reply(c.Kind, c.Ms);
    // Echo with 37 ms expects the answer text followed by "time=37 ms TTL=61---->3"; TimedOut
    // expects its Line alone.
    const std::string expected = c.Good ? answer + std::string(c.Line) : c.Line;
    EXPECT_EQ(desk::EchoLogLine(status, "10.1.2.3", 3), expected);
    // The expected line is streamed to tell which row failed, as the loop sets no trace.
    EXPECT_EQ(desk::IsGoodEcho(status), c.Good) << expected;
  }
}

// The terminal's address as looked up and the address the answer came from are shown apart.
TEST(EchoLog, AnswerLineShowsTheTerminalAndTheSender) {
  TReplyStatus status = Reply(TReplyStatusType::Echo, 0);
  // Replaces the address set by Reply so that the two differ; in the table above they are equal,
  // and swapping them would go unnoticed.
  status.FromIpAddress = "127.0.0.1";
  EXPECT_EQ(desk::EchoLogLine(status, "localhost", 4),
            "ICMP_SEQ=17 Reply from localhost [127.0.0.1] : Bytes=60 time<10 ms TTL=61---->4");
}

}  // namespace
