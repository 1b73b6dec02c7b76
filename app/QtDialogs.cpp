/*
 * Shows each dialog as a modal box that holds the caller until it is closed, with Big5 texts
 * converted and the parent's window title as caption.
 */
#include "app/QtDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "app/QtBig5.h"

namespace app {
namespace {

QString Caption(QWidget* parent) { return parent ? parent->windowTitle() : QString(); }

}  // namespace

void QtDialogs::Warning(const std::string& text) {
  QMessageBox::warning(parent_, Caption(parent_), app::big5::ToQString(text), QMessageBox::Ok);
}

void QtDialogs::Information(const std::string& text) {
  QMessageBox::information(parent_, Caption(parent_), app::big5::ToQString(text), QMessageBox::Ok);
}

bool QtDialogs::Confirm(const std::string& text) {
  // Escape picks No here, so leaving the box without an answer gives false.
  return QMessageBox::question(parent_, Caption(parent_), app::big5::ToQString(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::PlainBox(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, Caption(parent_), app::big5::ToQString(text),
                  QMessageBox::Ok, parent_);
  box.exec();
}

void QtDialogs::ErrorBox(const std::string& text) {
  QMessageBox::critical(parent_, Caption(parent_), app::big5::ToQString(text), QMessageBox::Ok);
}

platform::SaveChoice QtDialogs::SaveFileName(const std::string& defaultName,
                                             const std::vector<std::string>& kinds) {
  QStringList filters;
  for (const std::string& kind : kinds) filters << app::big5::ToQString(kind);
  // value(0) gives an empty string when there are no kinds, where indexing would fail.
  QString chosenFilter = filters.value(0);
  // Cancelling returns a null string, so the caller gets an empty Path and must test for it before
  // writing.
  const QString path = QFileDialog::getSaveFileName(parent_, Caption(parent_),
                                                    QFile::decodeName(defaultName.c_str()),
                                                    filters.join(";;"), &chosenFilter);
  const auto kind = filters.indexOf(chosenFilter);
  // The kind is the position in `kinds`, so the second filter gives 1; a filter not found in the
  // list counts as 0.
  return {QFile::encodeName(path).toStdString(), kind < 0 ? 0 : static_cast<std::size_t>(kind)};
}

}  // namespace app
