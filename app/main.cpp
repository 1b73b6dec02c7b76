// The program: one window, the message loop, and the end of the program when the window closes,
// by its close button or by SIGTERM, SIGINT or SIGHUP.
#include <QScreen>

#include "app/QtTranslations.h"
#include "app/SaleWindow.h"
#include "app/SignalClose.h"
#include "db/FirebirdDriver.h"
#include "platform/CloseSignals.h"

int main(int argc, char** argv) {
  // First of all: before any thread starts and before the Firebird client library attaches.
  const int closeSignals = platform::CatchCloseSignals();
  const db::ClientLibraryEnd clientLibraryEnd;  // goes last: after the window and its searches
  app::Application application(argc, argv);
  app::InstallQtTranslations(application);  // without the file Qt's texts stay in English
  app::SaleWindow window(app::RealServices());
  // Placed at the centre of the desktop, focus on the first entry field.
  const QRect desktop = window->screen()->availableGeometry();
  window->move(desktop.center() - window->frameGeometry().center() + window->pos());
  window->show();
  window->FocusSaleDate();
  const app::SignalClose signalClose(closeSignals, *window);
  return application.exec();
}
