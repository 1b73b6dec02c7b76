/*
 * Plays scripted answers from queues, front first, and records what was asked, so that a test can
 * script a run beforehand and check it afterwards.
 */
#include "tests/support/WindowDoubles.h"

#include "platform/Big5.h"

namespace testing_support {

bool ScriptedDialogs::Confirm(const std::string& text) {
  Record("confirm", text);
  if (confirmAnswers.empty()) return false;
  bool answer = confirmAnswers.front();
  confirmAnswers.pop_front();
  return answer;
}

platform::SaveChoice ScriptedDialogs::SaveFileName(const std::string& defaultName,
                                                   const std::vector<std::string>&) {
  shown.push_back(ShownDialog{"save", defaultName});
  // A cancelled save leaves saveKinds untouched, so a scripted kind waits for the next save that
  // has a path.
  if (savePaths.empty()) return {};
  platform::SaveChoice choice{savePaths.front(), 0};
  savePaths.pop_front();
  if (!saveKinds.empty()) {
    choice.Kind = saveKinds.front();
    saveKinds.pop_front();
  }
  return choice;
}

void ScriptedDialogs::Record(const char* kind, const std::string& big5Text) {
  shown.push_back(ShownDialog{kind, platform::big5::ToUtf8(big5Text)});
}

std::vector<std::string> ScriptedDialogs::Take() {
  std::vector<std::string> texts;
  for (const ShownDialog& dialog : shown) texts.push_back(dialog.kind + ": " + dialog.text);
  shown.clear();
  return texts;
}

void ScriptedEchoClient::Ping() {
  // Recorded before the possible throw, so failed attempts are listed too and count in SequenceId,
  // which starts at 1.
  hostsPinged.push_back(Host);
  if (failWithError) throw platform::EEchoError("cannot resolve host " + Host);
  platform::TReplyStatus status;
  status.SequenceId = static_cast<int>(hostsPinged.size());
  status.FromIpAddress = Host;
  status.BytesReceived = 64;
  status.TimeToLive = 64;
  if (!roundTripTimes.empty()) {
    status.MsRoundTripTime = roundTripTimes.front();
    roundTripTimes.pop_front();
  }
  // Only a time of 0 counts as an answer: the script 0, 5 gives Echo, then TimedOut. The callback
  // runs inside Ping, before it returns.
  status.ReplyStatusType = status.MsRoundTripTime == 0 ? platform::TReplyStatusType::Echo
                                                       : platform::TReplyStatusType::TimedOut;
  if (OnReply) OnReply(status);
}

}  // namespace testing_support
