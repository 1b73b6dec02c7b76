#pragma once
// Text forms shared by every layer: names compared without regard to case, trimming, splitting,
// the decimal and whole-number readers, the float text, half-even rounding and the first
// character.
// Texts are bytes (Big5 or ASCII); only ASCII letters, digits and blanks have a meaning here.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An ASCII decimal digit, whatever the locale.
bool IsDigit(char ch);

// Equal names without regard to the case of ASCII letters (settings keys, field and parameter
// names).
bool SameName(std::string_view a, std::string_view b);

// The text without the given blank characters at either end.
std::string Trim(std::string_view text, std::string_view blanks = " ");
// The text without the given blank characters at its end (the trailing blanks of CHAR columns).
std::string TrimEnd(std::string_view text, std::string_view blanks = " ");

// The parts of a text between its separators, as they stand: n separators make n + 1 parts,
// empty ones included; the empty text is one empty part.
std::vector<std::string> Split(std::string_view text, char separator);

// Reads a decimal number. The syntax, spaces (only) allowed around it:
//   [sign] (digits [. [digits]] | . digits) [(e | E) [sign] digits]
// where sign is + or -, one at most in each place. Anything else (two signs, a lone point,
// thousands separators, hexadecimal, inf, nan, a value beyond the range of a double) is not a
// number: false, `value` untouched.
bool DecimalValue(std::string_view text, double& value);
// The decimal number, or 0 when the text is not one.
double DecimalValueOrZero(std::string_view text);

// A decimal integer with leading spaces and one sign allowed; anything else (trailing blanks
// included, or a value beyond the range of long long) is 0.
long long WholeNumberValue(std::string_view text);

// Text form of a floating-point value: up to 15 significant digits, no thousands separator,
// no trailing zeros, no decimal point for a whole number, exponents written E+20, E-5.
std::string FloatText(double value);

// To the nearest whole number, a half going to the even neighbour. Any size of number is
// rounded as it is, also beyond the range of the integer types; infinity and NaN stay as they are.
double RoundHalfEven(double value);

// The first byte of a text, as a text: the code of a combo item or a code field (all codes are
// one ASCII byte); empty for the empty text.
std::string FirstCharacter(std::string_view text);

}  // namespace platform
