#pragma once
// A window under test: settings in a temporary folder, scripted dialogs and echoes, and the
// database driver, spooler and profile a test chooses.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/FrmVarnel.h"
#include "tests/support/WindowDoubles.h"

namespace testing_support {

// A spooler that only lists printers; it prints nothing.
class PrinterListSpooler final : public print::ISpooler {
 public:
  explicit PrinterListSpooler(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> PrinterNames() override { return names_; }
  std::optional<std::string> DefaultPrinterName() override { return std::nullopt; }
  bool OpenPrinter(const std::string&) override { return false; }
  bool StartDocPrinter(const std::string&) override { return false; }
  bool StartPagePrinter() override { return false; }
  bool WritePrinter(const std::string&, std::size_t&) override { return false; }
  bool EndPagePrinter() override { return false; }
  bool EndDocPrinter() override { return false; }
  bool ClosePrinter() override { return false; }

 private:
  std::vector<std::string> names_;
};

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture();
  ~WindowFixture() override;

  // Writes a settings file into the window's settings folder.
  void WriteSettings(const char* fileName, const std::string& content);
  std::string ReadSettings(const char* fileName) const;

  // Creates and shows the window with the services set up so far.
  app::TFormVarnel& Create();
  app::TFormVarnel& Window() { return *window_; }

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
  app::TFormServices services;

 private:
  std::unique_ptr<app::TFormVarnel> window_;
};

}  // namespace testing_support
