// A settings file of any bytes: reading never fails, every key a section lists can be read, and
// a key written with a plain name and value reads back, also from the file written.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz/FuzzInput.h"
#include "platform/IniFile.h"

namespace {

bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '.') return false;
  return true;
}

// A value the file keeps as it is: one line, no blanks around it, no quote in front.
bool PlainValue(const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  if (value.empty()) return true;
  const char first = value.front(), last = value.back();
  return first != ' ' && first != '\t' && first != '"' && first != '\'' && last != ' ' &&
         last != '\t';
}

std::string FilePath() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("varnel-ini-fuzz-" + std::to_string(getpid()) + ".ini"))
                                      .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file's content, then a section, a key and a value to look up and write.
  const std::vector<std::string> texts = fuzz::Texts(data, size, 4);
  const std::string& content = texts[0];
  const std::string& section = texts[1];
  const std::string& key = texts[2];
  const std::string& value = texts[3];
  const std::string path = FilePath();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

  platform::TIniFile ini(path);
  ini.ReadString(section, key, "");
  ini.ReadInteger(section, key, -1);
  const bool exists = ini.SectionExists(section);
  const std::vector<std::string> keys = ini.ReadSection(section);
  fuzz::Check(exists || keys.empty(), "a missing section lists no keys");
  const std::string missing("\x01missing");
  for (const std::string& listed : keys)
    fuzz::Check(ini.ReadString(section, listed, missing) != missing || listed.empty(),
                "every key a section lists can be read");

  if (PlainName(section) && PlainName(key) && PlainValue(value)) {
    ini.WriteString(section, key, value);
    fuzz::Check(ini.ReadString(section, key, missing) == value, "a written key reads back");
    fuzz::Check(platform::TIniFile(path).ReadString(section, key, missing) == value,
                "a written key reads back from the file");
  }
  std::filesystem::remove(path);
  return 0;
}
