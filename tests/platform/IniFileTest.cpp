/*
 * Checks reading and writing of INI files against real files in a temporary directory. The fixture
 * puts exact bytes on disk, a TIniFile reads or changes them, and the fixture reads the raw bytes
 * back. Lookups are judged by the value returned, writes by the whole file, so a lost note or a
 * changed line ending shows as a failure.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  // Only builds the path and creates nothing, which the tests of a missing and of a newly written
  // file rely on.
  std::string PathOf(const char* name) { return dir_.filePath(name).toStdString(); }
  std::string Write(const char* name, const std::string& content) {
    std::string path = PathOf(name);
    // The unnamed stream is destroyed at the end of this statement, so the content is flushed and
    // the file closed before the path is returned. Binary mode keeps \r\n and \n as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  // Each test gets a fresh fixture and so an empty directory, removed with its files when the
  // fixture goes.
  QTemporaryDir dir_;
};

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndValuesAreLiteral) {
  platform::TIniFile ini(Write("morlan.ini", "[Default]\r\npos_loc = E:\\DATA\\POS_LOC.GDB \r\n"));
  EXPECT_EQ(ini.ReadString("default", "POS_LOC", "x"), "E:\\DATA\\POS_LOC.GDB");
  EXPECT_EQ(ini.ReadString("DEFAULT", "Pos_Loc", "x"), "E:\\DATA\\POS_LOC.GDB");
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  platform::TIniFile missing(PathOf("none.ini"));
  EXPECT_EQ(missing.ReadString("default", "POS_LOC", "D:\\PROG"), "D:\\PROG");
  platform::TIniFile ini(Write("a.ini", "[SET]\nPRINTER=2\n"));
  EXPECT_EQ(ini.ReadInteger("OTHER", "PRINTER", 0), 0);
  EXPECT_EQ(ini.ReadInteger("SET", "OTHER", 7), 7);
  EXPECT_EQ(ini.ReadInteger("set", "printer", 0), 2);
}

TEST_F(IniFileTest, IntegerValues) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"2", 2},  {"-1", -1}, {" 3 ", 3}, {"0x10", 16},       {"abc", 0},
               {"2x", 0}, {"", 0},    {"1.5", 0}, {"99999999999", 0}, {"\"4\"", 4}};
  for (const Case& c : cases) {
    platform::TIniFile ini(Write("i.ini", std::string("[SET]\nPRINTER=") + c.value + "\n"));
    // Text that is not wholly a number gives 0, not its leading digits: 2x does not read as 2.
    // 0x10 is read as hexadecimal, quotes around 4 are dropped, and 99999999999 does not fit a
    // 32-bit int.
    EXPECT_EQ(ini.ReadInteger("SET", "PRINTER", 0), c.expected) << c.value;
  }
}

TEST_F(IniFileTest, WritingAKeyKeepsTheRestOfTheFile) {
  std::string path =
      Write("p.ini", "; note\r\n[SET]\r\nOther=keep\r\nprinter=2\r\n\r\n[More]\r\nX=1\r\n");
  platform::TIniFile(path).WriteInteger("SET", "PRINTER", -1);
  // The line printer=2 is found despite its case and replaced where it stands, taking the caller's
  // spelling of the key.
  EXPECT_EQ(Read(path), "; note\r\n[SET]\r\nOther=keep\r\nPRINTER=-1\r\n\r\n[More]\r\nX=1\r\n");
  platform::TIniFile(path).WriteString("More", "Y", "2");
  EXPECT_EQ(Read(path),
            "; note\r\n[SET]\r\nOther=keep\r\nPRINTER=-1\r\n\r\n[More]\r\nX=1\r\nY=2\r\n");
}

TEST_F(IniFileTest, WritingCreatesTheFileAndTheSection) {
  std::string path = PathOf("FormPointPack.ini");
  platform::TIniFile(path).WriteInteger("SET", "PRINTER", -1);
  EXPECT_EQ(Read(path), "[SET]\r\nPRINTER=-1\r\n");
  std::string unix = Write("u.ini", "[A]\nk=v\n");
  platform::TIniFile(unix).WriteInteger("SET", "PRINTER", 0);
  // An existing file keeps its own \n endings, while the new file above got \r\n. A blank line
  // sets the added section apart.
  EXPECT_EQ(Read(unix), "[A]\nk=v\n\n[SET]\nPRINTER=0\n");
}

TEST_F(IniFileTest, GarbageLinesDoNotHideWellFormedKeys) {
  std::string content = "\x01\x02\xff garbage\n[broken\nno equals sign\n=novalue\n[default]\n";
  content += std::string(100000, 'x') + "\n";
  content += "HUGE=" + std::string(1 << 20, 'v') + "\n";
  content += "POS_LOC=C:\\A\\B.GDB\n";
  platform::TIniFile ini(Write("g.ini", content));
  EXPECT_EQ(ini.ReadString("default", "POS_LOC", ""), "C:\\A\\B.GDB");
  EXPECT_EQ(ini.ReadString("default", "HUGE", "").size(), std::size_t(1) << 20);
  EXPECT_EQ(ini.ReadSection("default"), (std::vector<std::string>{"HUGE", "POS_LOC"}));
}

}  // namespace
