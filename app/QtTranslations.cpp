/*
 * Loads Qt's own translation and installs it in the application.
 */
#include "app/QtTranslations.h"

#include <QLibraryInfo>

namespace app {

QString QtTranslationsDir() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QTranslator* InstallQtTranslations(QCoreApplication& application, const QString& dir) {
  auto* translator = new QTranslator(&application);
  // Installing is tried once loading has succeeded; either failure deletes the translator at once.
  if (!translator->load(QStringLiteral("qtbase_zh_TW"), dir) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace app
