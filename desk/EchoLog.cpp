/*
 * Turns the status of one echo into its log line and judges whether the link is good. IsGoodEcho
 * decides both: EchoLogLine uses it to choose between the detailed answer line and a fixed text
 * for the failure, then appends the echo's number.
 */
#include "desk/EchoLog.h"

namespace desk {
namespace {

using platform::TReplyStatusType;

// Expects the status of an answered echo. The terminal's address comes from the caller and the
// bracketed one from the reply, so the line shows when the two differ.
std::string AnswerLine(const platform::TReplyStatus& status, const std::string& terminalIP) {
  // Under a millisecond the time reads "<1" followed by the 0 measured: "time<10 ms".
  const std::string time =
      status.MsRoundTripTime == 0 ? "<10" : "=" + std::to_string(status.MsRoundTripTime);
  return "ICMP_SEQ=" + std::to_string(status.SequenceId) + " Reply from " + terminalIP + " [" +
         status.FromIpAddress + "] : Bytes=" + std::to_string(status.BytesReceived) + " time" +
         time + " ms TTL=" + std::to_string(status.TimeToLive);
}

const char* NotAnsweredText(TReplyStatusType kind) {
  switch (kind) {
    case TReplyStatusType::NetUnreachable:
      return "Destination net unreachable.";
    case TReplyStatusType::HostUnreachable:
      return "Destination host unreachable.";
    case TReplyStatusType::ProtocolUnreachable:
      return "Destination protocol unreachable.";
    case TReplyStatusType::PortUnreachable:
      return "Destination port unreachable.";
    case TReplyStatusType::FragmentationNeeded:
      return "Fragmentation needed.";
    case TReplyStatusType::AdminProhibited:
      return "Communication administratively prohibited.";
    case TReplyStatusType::Unreachable:
      return "Destination unreachable.";
    case TReplyStatusType::TimeExceeded:
      return "Time to live exceeded.";
    case TReplyStatusType::ParameterProblem:
      return "Parameter problem.";
    // Echo is listed only to complete the switch, since EchoLogLine sends answered echoes to
    // AnswerLine. Without a default label, a compiler can warn when a new status is not handled
    // here.
    case TReplyStatusType::Echo:
    case TReplyStatusType::TimedOut:
      break;
  }
  return "Request Timed out.";
}

}  // namespace

bool IsGoodEcho(const platform::TReplyStatus& status) {
  return status.ReplyStatusType == TReplyStatusType::Echo;
}

std::string EchoLogLine(const platform::TReplyStatus& status, const std::string& terminalIP,
                        int echoNumber) {
  const std::string text =
      IsGoodEcho(status) ? AnswerLine(status, terminalIP) : NotAnsweredText(status.ReplyStatusType);
  // The number is the caller's count, separate from the SequenceId printed inside an answer line.
  return text + "---->" + std::to_string(echoNumber);
}

}  // namespace desk
