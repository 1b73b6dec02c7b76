#include "db/Sql.h"

#include <cstdio>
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
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  // Write exponents as the general form does: 1E+20 stays, no zero padding of the exponent.
  if (auto e = text.find('E'); e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1];
    std::string digits = text.substr(e + 2);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    text = mantissa + "E" + (sign == '-' ? "-" : "+") + digits;
  }
  return text;
}

}  // namespace db
