#include "db/Sql.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <cstring>
#include <strings.h>

namespace db {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void TParamList::SetValue(const std::string& name, const std::string& value) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (!SameName(it->first, name)) continue;
    if (value.empty())
      items_.erase(it);
    else
      it->second = value;
    return;
  }
  if (!value.empty()) items_.emplace_back(name, value);
}

std::string TParamList::Value(const std::string& name) const {
  for (const auto& [key, value] : items_)
    if (SameName(key, name)) return value;
  return {};
}

bool TParamList::Has(const std::string& name) const {
  for (const auto& item : items_)
    if (SameName(item.first, name)) return true;
  return false;
}

std::string FloatText(double value) {
  if (value == 0) return "0";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  // The general form writes exponents as E+20, E-5: capital E, sign, no padding zeros.
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string digits = text.substr(e + 2);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    text = text.substr(0, e) + "E" + text[e + 1] + digits;
  }
  return text;
}

bool TryTextToFloat(const std::string& text, double& value) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  std::string_view trimmed(text.data() + first, text.find_last_not_of(' ') - first + 1);
  if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
  // Plain decimal notation only, read the same whatever the workstation's locale.
  double parsed = 0;
  auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), parsed,
                                std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size() ||
      !std::isfinite(parsed))
    return false;
  value = parsed;
  return true;
}

}  // namespace db
