// The program: one window, the message loop, and the end of the program when the window closes.
#include <QApplication>
#include <QScreen>

#include "app/QtTranslations.h"
#include "app/SaleWindow.h"
#include "db/FirebirdDriver.h"

int main(int argc, char** argv) {
  const db::ClientLibraryEnd clientLibraryEnd;  // goes last: after the window and its searches
  QApplication application(argc, argv);
  app::InstallQtTranslations(application);  // without the file Qt's texts stay in English
  app::SaleWindow window(app::RealServices());
  // Placed at the centre of the desktop, focus on the first entry field.
  const QRect desktop = window->screen()->availableGeometry();
  window->move(desktop.center() - window->frameGeometry().center() + window->pos());
  window->show();
  window->FocusSaleDate();
  return application.exec();
}
