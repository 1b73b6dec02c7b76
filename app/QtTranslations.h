#pragma once
// Qt's own texts (standard buttons, the edit fields' context menus) in Traditional Chinese.
#include <QCoreApplication>
#include <QString>
#include <QTranslator>

namespace app {

// Folder of Qt's translations as Qt was built to find them (Debian: /usr/share/qt6/translations,
// package qt6-translations-l10n).
QString QtTranslationsDir();

// Installs Qt's Traditional Chinese translation (qtbase_zh_TW.qm) from the folder. Without the
// file nothing is installed and Qt keeps its English texts, without an error; the result is the
// installed translator (owned by the application), or null.
QTranslator* InstallQtTranslations(QCoreApplication& application,
                                   const QString& dir = QtTranslationsDir());

}  // namespace app
