#pragma once
// The Windows message dialogs, the default error box and the silent abort, behind one seam.
//
// Every text handed to a dialog is Big5 bytes, as all texts of the system are; the dialog turns
// it into Unicode for the person who reads it.
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace platform {

struct SaveChoice {
  std::string Path;      // empty: cancelled
  std::size_t Kind = 0;  // the index of the kind of file chosen
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Warning icon, one OK button.
  virtual void Warning(const std::string& text) = 0;
  // Information icon, one OK button.
  virtual void Information(const std::string& text) = 0;
  // Question icon, Yes and No; true only for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // A plain box without an icon, one OK button.
  virtual void PlainBox(const std::string& text) = 0;
  // The error box of the default error handler.
  virtual void ErrorBox(const std::string& text) = 0;
  // A save dialog offering `defaultName` and the kinds of file `kinds` (filters such as
  // "CSV 檔 (*.csv)", Big5), the first one chosen at first: the path chosen and the index of the
  // kind chosen, or an empty path when the person cancels. Names and paths are in the file
  // system's own encoding, not Big5.
  virtual SaveChoice SaveFileName(const std::string& defaultName,
                                  const std::vector<std::string>& kinds) = 0;
};

// The silent abort: ends a handler without any message.
class EAbort final : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();

// Runs one event handler as the framework does: a silent abort ends it quietly, any other error
// is shown in the error box with its text, and the window goes on working either way.
template <typename Handler>
void RunHandler(IDialogs& dialogs, Handler&& handler) {
  try {
    handler();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    dialogs.ErrorBox(error.what());
  }
}

}  // namespace platform
