// The text forms of the receipt and of every layer, rounding and capital numerals on any text and
// any double.
#include <cmath>
#include <cstring>

#include "fuzz/FuzzInput.h"
#include "platform/TextForms.h"
#include "print/UPrn_publ.h"

namespace {

// Checks properties that must hold for any input, not expected outputs. The input is used whole as
// a text, and its last bytes again as a raw double. CheckRounding receives both that double and
// the number the text spells, if it spells one.
bool IsWholeNumberText(const std::string& text) {
  std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  // Refuses an empty text (0 == 0) and a lone '-' (1 == 1).
  if (first == text.size()) return false;
  for (std::size_t i = first; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

void CheckRounding(double value) {
  const double whole = platform::RoundHalfEven(value);
  if (!std::isfinite(value)) {
    // NaN never equals itself, so it needs isnan; an infinity must come back equal.
    fuzz::Check(std::isnan(value) ? std::isnan(whole) : whole == value, "no number stays as it is");
    try {
      print::WholeNumberText(whole);
      // Reached only when nothing was thrown; Check aborts, so the catch cannot hide it.
      fuzz::Check(false, "a value that is not a number has no whole-number text");
    } catch (const print::EConvertError&) {
    }
    return;
  }
  // A tie lies exactly 0.5 away, as 2.5 does from 2.
  fuzz::Check(std::fabs(whole - value) <= 0.5, "rounding goes to a nearest whole number");
  fuzz::Check(std::floor(whole) == whole, "a rounded value is whole");
  fuzz::Check(IsWholeNumberText(print::WholeNumberText(whole)),
              "a whole number is written in digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t width = size > 0 ? data[0] % 48 : 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string aligned = print::RightAligned(text, width);
  fuzz::Check(aligned.size() == std::max(width, text.size()), "right-aligned text has its width");
  // The size check above keeps this subtraction from wrapping below zero.
  fuzz::Check(aligned.compare(aligned.size() - text.size(), text.size(), text) == 0,
              "right-aligned text ends with the value");
  fuzz::Check(print::FixedWidth(text, width).size() == width, "a fixed-width text has its width");

  print::TwoDigits(platform::WholeNumberValue(text));
  double value = 0;
  if (platform::DecimalValue(text, value)) {
    fuzz::Check(std::isfinite(value), "a decimal value is a finite number");
    CheckRounding(value);
  }
  if (size >= sizeof(double)) {
    double raw = 0;
    // Copied because data may be unaligned for a double; any bit pattern can arise, NaN and
    // infinities included.
    std::memcpy(&raw, data + size - sizeof(double), sizeof raw);
    CheckRounding(raw);
  }

  const std::string words = print::CapitalAmountText(text);
  bool blank = true;
  // Without the unsigned cast, bytes above 127 could be negative and count as blank.
  for (char ch : text) blank = blank && static_cast<unsigned char>(ch) <= 32;
  fuzz::Check(words.empty() == blank, "capital numerals are empty only for a blank amount");
  const std::string code = print::InvoiceCheckCode(text);
  fuzz::Check(code.size() == 2 && IsWholeNumberText(code), "a check code is two digits");
  return 0;
}
