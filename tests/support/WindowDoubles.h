#pragma once
// Scripted doubles for the window's seams, for what the real parts cannot do on demand: dialogs
// that answer by script and record what they showed, an echo client whose replies are scripted.
#include <deque>
#include <string>
#include <vector>

#include "db/Sql.h"
#include "platform/Dialogs.h"
#include "platform/EchoClient.h"

namespace testing_support {

struct ShownDialog {
  std::string kind;  // "warning", "information", "confirm", "plain", "error", "save"
  std::string text;  // as UTF-8, for readable assertions
};

class ScriptedDialogs final : public platform::IDialogs {
 public:
  void Warning(const std::string& text) override { Record("warning", text); }
  void Information(const std::string& text) override { Record("information", text); }
  bool Confirm(const std::string& text) override;
  void PlainBox(const std::string& text) override { Record("plain", text); }
  void ErrorBox(const std::string& text) override { Record("error", text); }
  // Records "save: <default name>" and answers with the next scripted path (none: cancelled)
  // and the next scripted kind (none: the first).
  platform::SaveChoice SaveFileName(const std::string& defaultName,
                                    const std::vector<std::string>& kinds) override;

  // Answers for the next confirmations, in order; without one the answer is No.
  std::deque<bool> confirmAnswers;
  // Paths the save dialogs answer with, in order.
  std::deque<std::string> savePaths;
  std::deque<std::size_t> saveKinds;
  std::vector<ShownDialog> shown;

  // The texts shown so far, "kind: text" each, and forget them.
  std::vector<std::string> Take();

 private:
  void Record(const char* kind, const std::string& big5Text);
};

// Replies with the scripted round-trip times, one per echo; an empty script answers at once.
class ScriptedEchoClient final : public platform::IEchoClient {
 public:
  std::deque<unsigned> roundTripTimes;
  bool failWithError = false;
  std::vector<std::string> hostsPinged;

  void Ping() override;
};

// A driver whose every connection attempt fails, for window tests that need no database.
class NoDatabaseDriver final : public db::ISqlDriver {
 public:
  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList&) override {
    throw db::EDatabaseError("no database in this test");
  }
};

}  // namespace testing_support
