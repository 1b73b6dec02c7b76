// The settings files read when the window is created and written when it closes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "tests/support/WindowFixture.h"

namespace {

using testing_support::PrinterListSpooler;
using testing_support::WindowFixture;

// Each test writes the ini files it needs, installs a printer list where one matters, and then
// creates the window, since the settings are read during Create. What the window stores can be
// checked after CloseWindow, which writes FormPointPack.ini. Every Create in a test builds on the
// files and services as they stand at that moment.
class SettingsTest : public WindowFixture {
 protected:
  // Call this before Create, which fills the printer box from the spooler set here.
  void InstallPrinters(std::vector<std::string> names) {
    services.Spooler = PrinterListSpooler(std::move(names));
  }
};

// The section is in capitals and the key in small letters here, the reverse of the last test, so
// both are matched without regard to case.
TEST_F(SettingsTest, TerminalDatabasePathComesFromMorlanIni) {
  WriteSettings("morlan.ini", "[DEFAULT]\r\npos_loc=E:\\DATA\\POS_LOC.GDB\r\n");
  EXPECT_EQ(Create().Ed_LOC->Text(), "E:\\DATA\\POS_LOC.GDB");
}

TEST_F(SettingsTest, MissingMorlanIniOrKeyGivesTheDefaultPath) {
  EXPECT_EQ(Create().Ed_LOC->Text(), "D:\\PROG\\DATA\\POS_LOC.GDB");
  // The file now exists but lacks the key, and a second Create reads it afresh.
  WriteSettings("morlan.ini", "[default]\r\nOTHER=1\r\n");
  EXPECT_EQ(Create().Ed_LOC->Text(), "D:\\PROG\\DATA\\POS_LOC.GDB");
}

TEST_F(SettingsTest, StoredPrinterPositionSelectsThePrinter) {
  struct Case {
    const char* file;
    int printers;
    int selected;
    // The section heading keeps its spelling while the key's line is rewritten: [set] with
    // printer=abc becomes [set] with PRINTER=0.
    const char* writtenAtClose;
  } cases[] = {
      {"[SET]\r\nPRINTER=2\r\n", 3, 2, "[SET]\r\nPRINTER=2\r\n"},
      {"[SET]\r\nPRINTER=2\r\n", 2, -1, "[SET]\r\nPRINTER=-1\r\n"},
      {"[set]\r\nprinter=abc\r\n", 2, 0, "[set]\r\nPRINTER=0\r\n"},
      {nullptr, 2, 0, "[SET]\r\nPRINTER=0\r\n"},
      {nullptr, 0, -1, "[SET]\r\nPRINTER=-1\r\n"},
  };
  for (const Case& c : cases) {
    // The close of the previous case wrote this file, and the cases without a file need it gone.
    QFile::remove(settingsDir.filePath("FormPointPack.ini"));
    if (c.file) WriteSettings("FormPointPack.ini", c.file);
    std::vector<std::string> names;
    for (int i = 0; i < c.printers; ++i) names.push_back("printer" + std::to_string(i));
    InstallPrinters(names);
    testing_support::WindowControls& w = Create();
    EXPECT_EQ(w.Prn_NameBox->count(), c.printers);
    EXPECT_EQ(w.Prn_NameBox->currentIndex(), c.selected) << (c.file ? c.file : "no file");
    CloseWindow();
    EXPECT_EQ(ReadSettings("FormPointPack.ini"), c.writtenAtClose);
  }
}

TEST_F(SettingsTest, ClosingKeepsTheRestOfTheFile) {
  WriteSettings("FormPointPack.ini", "[SET]\r\nFONT=12\r\nPRINTER=1\r\n[OTHER]\r\nA=b\r\n");
  InstallPrinters({"a", "b"});
  Create();
  CloseWindow();
  EXPECT_EQ(ReadSettings("FormPointPack.ini"),
            "[SET]\r\nFONT=12\r\nPRINTER=1\r\n[OTHER]\r\nA=b\r\n");
}

TEST_F(SettingsTest, FilesBesideTheExecutableAreReadFromAnyWorkingFolder) {
  const QString besideProgram = QCoreApplication::applicationDirPath() + "/morlan.ini";
  QFile file(besideProgram);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[default]\nPOS_LOC=F:\\BESIDE\\POS_LOC.GDB\n");
  file.close();
  const QString previous = QDir::currentPath();
  // The working folder holds no morlan.ini, so the expected path can come just from the file
  // beside the program.
  QDir::setCurrent(settingsDir.path());
  services.Desk.SettingsDir.clear();
  // The path is copied so that the working folder is restored and the file removed before the
  // check. A file left there could be read by later tests.
  std::string path = Create().Ed_LOC->Text();
  QDir::setCurrent(previous);
  QFile::remove(besideProgram);
  EXPECT_EQ(path, "F:\\BESIDE\\POS_LOC.GDB");
}

}  // namespace
