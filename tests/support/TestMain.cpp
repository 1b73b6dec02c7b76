// Every test program runs inside the program's application (offscreen in CI), as the window
// needs one. SIGTERM, SIGINT and SIGHUP end a test program at once, as by default, also after
// the Firebird client library has attached (see platform/CloseSignals.h); a child it forks gets
// the library's default.
#include <gtest/gtest.h>

#include "app/SignalClose.h"
#include "platform/CloseSignals.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::EndOnCloseSignals();
  app::Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
