#pragma once
// A window under test: settings in a temporary folder, scripted dialogs and echoes, and the
// database driver, spooler and profile a test chooses.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SaleWindow.h"
#include "tests/support/ScriptedSpooler.h"
#include "tests/support/WindowControls.h"
#include "tests/support/WindowDoubles.h"

namespace testing_support {

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture();
  ~WindowFixture() override;

  // Writes a settings file into the window's settings folder.
  void WriteSettings(const char* fileName, const std::string& content);
  std::string ReadSettings(const char* fileName) const;

  // Creates and shows the window with the services set up so far.
  WindowControls& Create();
  WindowControls& Window() { return *controls_; }

  // Runs the window's close, as the operator closing it does.
  void CloseWindow();
  // Destroys the window, as the end of the program does.
  void DestroyWindow();

  // Typing and keys as a person does.
  void Type(QWidget* widget, const QString& text);
  void Press(QWidget* widget, Qt::Key key);
  QWidget* Focused() const;

  QTemporaryDir settingsDir;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<ScriptedEchoClient> echo = std::make_shared<ScriptedEchoClient>();
  app::FormServices services;

 private:
  app::SaleWindow window_;
  std::optional<WindowControls> controls_;
};

}  // namespace testing_support
