/*
 * Small helpers for byte texts and numbers that keep no state. The number readers check the syntax
 * themselves and lean on the standard conversions only for the digits, so what they accept does
 * not depend on the locale. DecimalValue tells failure apart from zero; DecimalValueOrZero and
 * WholeNumberValue fold both into 0.
 */
#include "platform/TextForms.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool SameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because a string_view need not end in a zero byte; the length
  // then bounds the read in both texts.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trim(std::string_view text, std::string_view blanks) {
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::string TrimEnd(std::string_view text, std::string_view blanks) {
  const std::size_t last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    // After a trailing separator the search starts at the very end of the text, which yields the
    // last empty part: "a," gives "a" and "".
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

bool DecimalValue(std::string_view text, double& value) {
  std::string number = Trim(text);
  bool negative = !number.empty() && number[0] == '-';
  // from_chars takes no leading plus, so the sign is removed here and a minus is applied to the
  // parsed number.
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) number.erase(0, 1);
  // Past the sign: a digit or the point, so no second sign, inf, nan or hexadecimal.
  if (number.empty() || !(IsDigit(number[0]) || number[0] == '.')) return false;
  const char* end = number.data() + number.size();
  double parsed = 0;
  auto [stop, error] = std::from_chars(number.data(), end, parsed, std::chars_format::general);
  // A number followed by anything else is refused: "1e" parses as 1 but stops before the e.
  if (error != std::errc() || stop != end) return false;
  value = negative ? -parsed : parsed;
  return true;
}

double DecimalValueOrZero(std::string_view text) {
  double value = 0;
  return DecimalValue(text, value) ? value : 0;
}

long long WholeNumberValue(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  bool negative = text[start] == '-';
  if (text[start] == '-' || text[start] == '+') ++start;
  if (start == text.size()) return 0;
  long long value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return 0;
    int digit = text[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. With a limit of 127 and digit
    // 8, (127 - 8) / 10 is 11, so 12 is refused and 128 never formed.
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::string FloatText(double value) {
  // Catches negative zero too, which would otherwise come out as "-0".
  if (value == 0) return "0";
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  // The general form writes exponents as e+20, e-05: capital E, sign, no padding zeros.
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string digits = text.substr(e + 2);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    text = text.substr(0, e) + "E" + text[e + 1] + digits;
  }
  return text;
}

double RoundHalfEven(double value) {
  // From 2^52 on every double is whole: its fraction is 0 and it comes back unchanged.
  double whole = std::floor(value);
  // floor makes the fraction non-negative for negative numbers as well: -2.5 gives -3 and 0.5, and
  // as -3 is odd the result is -2. 2.5 stays at the even 2.
  double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2) != 0)) whole += 1;
  return whole;
}

std::string FirstCharacter(std::string_view text) { return std::string(text.substr(0, 1)); }

}  // namespace platform
