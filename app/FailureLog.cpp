/*
 * Formats a failure as one Qt warning, converting the Big5 texts for display; noquote keeps Qt
 * from putting quotation marks around the strings.
 */
#include "app/FailureLog.h"

#include "app/QtBig5.h"

Q_LOGGING_CATEGORY(lcVarnelFailures, "varnel.failures")

namespace app {

void LogFailure(const std::string& command, const std::string& step, const std::string& where,
                const std::string& reason) {
  qCWarning(lcVarnelFailures).noquote()
      << QString::fromStdString(command) << "failed at" << QString::fromStdString(step)
      << "(" + app::big5::ToQString(where) + "):" << app::big5::ToQString(reason);
}

}  // namespace app
