#pragma once
// The wait cursor over the program while a command waits on the network, and the log of the
// reasons of failures.
#include <QLoggingCategory>

#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcVarnelFailures)

namespace app {

// Shows the wait cursor while it lives. The change is flushed to the screen at once, taking no
// user input meanwhile: the command that follows holds the window's thread.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Writes why a command failed to the logging category "varnel.failures" (standard error unless
// the Qt logging rules say otherwise): the command, the step that failed, where (a terminal's
// address, a database) and the reason as the server or the system gave it (Big5 bytes). The
// drivers' texts never hold the password.
void LogFailure(const std::string& command, const std::string& step, const std::string& where,
                const std::string& reason);

}  // namespace app
