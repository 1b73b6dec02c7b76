/*
 * Pushes the wait cursor onto Qt's override stack and pops it again, so nested instances balance.
 */
#include "app/WaitCursor.h"

#include <QApplication>
#include <QCursor>

namespace app {

WaitCursor::WaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace app
