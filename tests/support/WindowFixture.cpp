/*
 * Builds a window on test doubles and drives it with synthetic key events. The constructor fills
 * the services, a test may then change them or write settings, and Create makes the window from
 * them. Event processing after each action lets queued work finish before the test looks at the
 * result.
 */
#include "tests/support/WindowFixture.h"

#include <QApplication>
#include <QKeyEvent>

#include <fstream>
#include <sstream>

namespace testing_support {

WindowFixture::WindowFixture() {
  services.Desk.Driver = std::make_shared<NoDatabaseDriver>();
  services.Desk.Echo = echo;
  services.Dialogs = dialogs;
  services.Spooler = PrinterListSpooler({});
  services.Desk.SettingsDir = settingsDir.path().toStdString();
  services.Desk.LoadProfile = [](const std::string&) { return db::ParamList(); };
  // A fixed day keeps results independent of the date of the run.
  services.Desk.Today = [] { return std::string("2026/12/15"); };
}

// Members go in reverse order of declaration: the controls, the window, then the services and the
// settings folder.
WindowFixture::~WindowFixture() = default;

void WindowFixture::WriteSettings(const char* fileName, const std::string& content) {
  std::ofstream(settingsDir.filePath(fileName).toStdString(), std::ios::binary) << content;
}

std::string WindowFixture::ReadSettings(const char* fileName) const {
  std::ifstream in(settingsDir.filePath(fileName).toStdString(), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

WindowControls& WindowFixture::Create() {
  // The old controls point into the window that the next line replaces, so they go first.
  controls_.reset();
  window_ = app::SaleWindow(services);
  window_->show();
  QApplication::setActiveWindow(window_.get());
  // Focus needs an active window; a failure here is reported but does not stop the test.
  EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  window_->FocusSaleDate();
  QApplication::processEvents();
  return controls_.emplace(*window_);
}

void WindowFixture::CloseWindow() {
  window_->close();
  QApplication::processEvents();
}

void WindowFixture::DestroyWindow() {
  controls_.reset();
  window_.reset();
}

void WindowFixture::Type(QWidget* widget, const QString& text) {
  // One key event per character, carrying the character as its text, as a keyboard or an
  // input method delivers it (QTest's own key clicks know only ASCII keys).
  for (uint ch : text.toUcs4()) {
    // Working by code point keeps a character outside the BMP, two QChars such as U+20000, in one
    // key event.
    QString typed = QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1);
    if (ch < 0x80) {
      QTest::keyClick(widget, static_cast<char>(ch));
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(widget, &release);
  }
  QApplication::processEvents();
}

void WindowFixture::Press(QWidget* widget, Qt::Key key) {
  QTest::keyClick(widget, key);
  QApplication::processEvents();
}

QWidget* WindowFixture::Focused() const { return QApplication::focusWidget(); }

}  // namespace testing_support
