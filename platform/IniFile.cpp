/*
 * Keeps a settings file in memory as a list of lines and answers reads from that list. The
 * constructor loads the file once. A lookup has two steps, SectionRange finding the section's
 * lines and FindKey the key among them, and both report a miss as npos. A write changes or adds
 * lines and then saves the whole list, so blank lines and lines of other sections survive with
 * their text as it was.
 */
#include "platform/IniFile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/TextForms.h"

namespace platform {
namespace {

constexpr std::size_t npos = std::string::npos;
const char* const kBlanks = " \t";

// "[name]" gives name; anything else is not a section header.
bool SectionHeader(const std::string& line, std::string& name) {
  // Blanks around the header and just inside the brackets are dropped, and text after the first ]
  // is ignored: "[ Main ] x" gives Main.
  std::string trimmed = Trim(line, kBlanks);
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  std::size_t close = trimmed.find(']');
  if (close == npos) return false;
  name = Trim(trimmed.substr(1, close - 1), kBlanks);
  return true;
}

// "key=value" gives the trimmed key and the value as written; false for other lines.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  // The first = splits the line, so a value may hold more of them: "a=b=c" gives key a and value
  // b=c.
  std::size_t equals = line.find('=');
  if (equals == npos) return false;
  key = Trim(line.substr(0, equals), kBlanks);
  value = line.substr(equals + 1);
  return !key.empty();
}

// Drops one pair of equal quotes at most. Blanks outside the quotes go and blanks inside stay, so
// quoting is how a value can begin or end with a blank. A lone quote mark is too short to be a
// pair and stays.
std::string Unquote(std::string value) {
  value = Trim(value, kBlanks);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Takes an optional sign, then 0x or $ for base 16, then digits up to the very end: "-$1F" gives
// -31, while "12a" and "0x" fail. The result is set only on success.
bool ParseInteger(const std::string& text, int& result) {
  std::string digits = text;
  int base = 10;
  bool negative = false;
  std::size_t pos = 0;
  if (pos < digits.size() && (digits[pos] == '-' || digits[pos] == '+'))
    negative = digits[pos++] == '-';
  if (digits.compare(pos, 2, "0x") == 0 || digits.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  } else if (pos < digits.size() && digits[pos] == '$') {
    base = 16;
    pos += 1;
  }
  if (pos >= digits.size()) return false;
  // strtoll would skip blanks, take a second sign and stop quietly at a stray character, so the
  // digits are checked before it runs.
  for (std::size_t i = pos; i < digits.size(); ++i)
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(digits[i]))
                     : std::isdigit(static_cast<unsigned char>(digits[i]))))
      return false;
  errno = 0;
  long long value = std::strtoll(digits.c_str() + pos, nullptr, base);
  if (errno != 0) return false;
  if (negative) value = -value;
  // The range is tested on the wider type: 0xFFFFFFFF is 4294967295 here and is rejected, where an
  // int could not hold it.
  if (value < INT_MIN || value > INT_MAX) return false;
  result = static_cast<int>(value);
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) { Load(); }

void TIniFile::Load() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string content = buffer.str();
  std::size_t start = 0;
  bool sawLineEnd = false, sawCrLf = false;
  // Text after the last line feed still counts as a line, but a file that ends in a line feed
  // gives no extra empty one.
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    std::string text = content.substr(start, end == npos ? npos : end - start);
    if (end != npos) {
      sawLineEnd = true;
      if (!text.empty() && text.back() == '\r') {
        text.pop_back();
        sawCrLf = true;
      }
    }
    lines_.push_back(Line{std::move(text)});
    if (end == npos) break;
    start = end + 1;
  }
  // One CRLF is enough to keep the CRLF default, so a file with mixed line ends is saved with CRLF
  // throughout.
  if (sawLineEnd && !sawCrLf) lineEnd_ = "\n";
}

void TIniFile::Save() const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  for (const Line& line : lines_) out << line.text << lineEnd_;
  // Closing flushes what is still buffered, so the stream is tested only afterwards; a full disk
  // may show up no earlier.
  out.close();
  if (!out) throw std::runtime_error("cannot write the settings file " + path_);
}

std::pair<std::size_t, std::size_t> TIniFile::SectionRange(const std::string& section) const {
  std::string name;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The first section of that name wins. Its range runs to the next header of whatever name, or
    // to the end of the file.
    if (!SectionHeader(lines_[i].text, name) || !SameName(name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !SectionHeader(lines_[end].text, name)) ++end;
    return {i + 1, end};
  }
  return {npos, npos};
}

std::size_t TIniFile::FindKey(std::pair<std::size_t, std::size_t> range,
                              const std::string& key) const {
  if (range.first == npos) return npos;
  std::string name, value;
  for (std::size_t i = range.first; i < range.second; ++i)
    if (KeyLine(lines_[i].text, name, value) && SameName(name, key)) return i;
  return npos;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::size_t index = FindKey(SectionRange(section), key);
  if (index == npos) return def;
  std::string name, value;
  // FindKey returns only the line's index, so the line is taken apart again for its value. A key
  // with nothing after the = gives the empty text, not the default.
  KeyLine(lines_[index].text, name, value);
  return Unquote(value);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int value = 0;
  return ParseInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return SectionRange(section).first != npos;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  auto range = SectionRange(section);
  if (range.first == npos) return keys;
  std::string name, value;
  for (std::size_t i = range.first; i < range.second; ++i)
    if (KeyLine(lines_[i].text, name, value)) keys.push_back(name);
  return keys;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  const std::string line = key + "=" + value;
  auto range = SectionRange(section);
  if (range.first == npos) {
    if (!lines_.empty() && !Trim(lines_.back().text, kBlanks).empty()) lines_.push_back(Line{""});
    lines_.push_back(Line{"[" + section + "]"});
    lines_.push_back(Line{line});
  } else if (std::size_t index = FindKey(range, key); index != npos) {
    lines_[index].text = line;
  } else {
    // After the section's last non-empty line, as the profile functions do.
    std::size_t insertAt = range.second;
    while (insertAt > range.first && Trim(lines_[insertAt - 1].text, kBlanks).empty()) --insertAt;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{line});
  }
  Save();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace platform
