#pragma once
// Settings files with the semantics of the Windows profile functions: section and key names
// match without regard to case, values are literal bytes (a backslash is just a backslash, a
// matching pair of surrounding quotes is dropped), a missing file, section or key yields the
// default, and writing a key changes only that key's line and keeps the rest of the file.
#include <string>
#include <vector>

namespace platform {

class TIniFile {
 public:
  explicit TIniFile(std::string path);

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // A value that is not an integer (decimal, or hexadecimal written 0x.. or $..) gives `def`.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool SectionExists(const std::string& section) const;
  // Key names of a section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;

  // Writes at once; creates the file and the section when they are missing. Throws
  // std::runtime_error naming the file when it cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  struct Line {
    std::string text;  // without its line end
  };
  void Load();
  void Save() const;
  // Index range [first, last) of the lines belonging to a section (after its header);
  // first == npos when the section is missing.
  std::pair<std::size_t, std::size_t> SectionRange(const std::string& section) const;
  std::size_t FindKey(std::pair<std::size_t, std::size_t> range, const std::string& key) const;

  std::string path_;
  std::vector<Line> lines_;
  std::string lineEnd_ = "\r\n";
};

}  // namespace platform
