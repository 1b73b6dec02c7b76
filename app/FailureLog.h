#pragma once
// The log of the reasons of failures.
#include <QLoggingCategory>

#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcVarnelFailures)

namespace app {

// Writes why a command failed to the logging category "varnel.failures" (standard error unless
// the Qt logging rules say otherwise): the command, the step that failed, where (a terminal's
// address, a database) and the reason as the server or the system gave it (Big5 bytes). The
// drivers' texts never hold the password.
void LogFailure(const std::string& command, const std::string& step, const std::string& where,
                const std::string& reason);

}  // namespace app
