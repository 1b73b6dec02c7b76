// The text forms of the receipt, the capital numerals and the invoice check code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "print/UPrn_publ.h"
#include "tests/print/ReceiptFixture.h"

namespace {

using namespace print;
using receipttest::B;

// The width is a minimum: text already at or beyond it comes back whole, so nine characters in a
// field of 8 stay nine.
TEST(ReceiptTextForms, RightAlignedPadsButNeverCuts) {
  EXPECT_EQ(RightAligned("95", 8), "      95");
  EXPECT_EQ(RightAligned("12345678", 8), "12345678");
  EXPECT_EQ(RightAligned("123456789", 8), "123456789");
  EXPECT_EQ(RightAligned("", 4), "    ");
  // Width counts bytes, not characters. The one Chinese character takes two bytes, which leaves
  // two blanks to reach 4.
  EXPECT_EQ(RightAligned(B("退"), 4), "  " + B("退"));
}

TEST(ReceiptTextForms, FixedWidthPadsAndCutsBytesEvenInsideAChineseCharacter) {
  EXPECT_EQ(FixedWidth("12345678", 10), "12345678  ");
  EXPECT_EQ(FixedWidth("", 10), std::string(10, ' '));
  EXPECT_EQ(FixedWidth("123456789012", 10), "1234567890");
  // 20 Chinese characters are 40 bytes; 35 bytes end on the first half of the 18th.
  std::string name = B("一二三四五六七八九十一二三四五六七八九十");
  // The checks below index byte 34, so a name of another length must end the test here.
  ASSERT_EQ(name.size(), 40u);
  EXPECT_EQ(FixedWidth(name, 35), name.substr(0, 35));
  // Seventeen whole characters fill bytes 0 to 33, so the last byte kept, name[34], is half a
  // character. The cut must not be moved to a character boundary, or the field would lose its
  // fixed width.
  EXPECT_EQ(FixedWidth(name, 35).back(), name[34]);
}

TEST(ReceiptTextForms, TwoDigitFormHasALeadingZeroBelowTen) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(10), "10");
  // Two is the least number of digits, not a limit: 123 keeps all three.
  EXPECT_EQ(TwoDigits(123), "123");
}

TEST(ReceiptTextForms, WholeNumberValueAcceptsOnlyAPlainInteger) {
  // Leading blanks and one sign are accepted, but a trailing blank, a blank after the sign, a
  // fraction, an exponent or a hex prefix turns the whole text into 0. Twenty nines exceed a long
  // long and also give 0, not the largest value. A result of 0 therefore doesn't tell "0" from
  // refused text.
  const std::pair<const char*, long long> cases[] = {
      {"12", 12},  {" 12", 12}, {"-5", -5}, {"+7", 7},    {"   -30", -30}, {"0", 0},
      {"12.5", 0}, {"", 0},     {"12 ", 0}, {"1e3", 0},   {"abc", 0},     {"-", 0},
      {"- 5", 0},  {"0x1F", 0}, {" ", 0},   {"99999999999999999999", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(WholeNumberValue(text), value) << '"' << text << '"';
}

TEST(ReceiptTextForms, DecimalValueReadsDecimalNumbersOnly) {
  // Unlike the whole number form, this one takes blanks on both sides, an exponent and a bare
  // leading point. Each expected value is exact in binary, so EXPECT_EQ can compare doubles
  // without a tolerance.
  const std::pair<const char*, double> numbers[] = {
      {"1005", 1005}, {"99.5", 99.5}, {"-12.25", -12.25}, {" 12.5 ", 12.5}, {"1E3", 1000}, {".5", 0.5}};
  for (const auto& [text, expected] : numbers) {
    // No expected value is -1, so a call that returns true without storing its result fails the
    // next check.
    double value = -1;
    EXPECT_TRUE(DecimalValue(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  // The C library's strtod would read "inf", "nan" and "0x10" as numbers; here they must be
  // refused.
  for (const char* text : {"", "abc", "12a", "1,5", "inf", "nan", "0x10", "--1"}) {
    double value = 0;
    EXPECT_FALSE(DecimalValue(text, value)) << '"' << text << '"';
    EXPECT_EQ(DecimalValueOrZero(text), 0) << text;
  }
}

TEST(ReceiptTextForms, RoundingSendsHalvesToTheEvenNeighbour) {
  // Both signs follow the same rule: 12.5 and -12.5 go to 12 and -12, 13.5 and -13.5 to 14 and
  // -14. The result for -0.4 may be a negative zero, which compares equal to 0.
  const std::pair<double, long long> cases[] = {{12.5, 12}, {13.5, 14},   {0.5, 0},   {1.5, 2},
                                                {12.4, 12}, {12.6, 13},   {-12.5, -12}, {-13.5, -14},
                                                {-0.4, 0},  {957.14, 957}, {100, 100}};
  for (const auto& [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(ReceiptTextForms, RoundingKeepsNumbersBeyondTheIntegerRangeAndNonNumbers) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  const double kLargest = std::numeric_limits<double>::max();
  // 9223372036854775808 is 2^63, one more than a long long can hold, so a conversion through that
  // type would fail. 4503599627370497 is 2^52 + 1, where doubles have no fractions left: adding
  // 0.5 and cutting would already give a different number.
  for (double value : {1e19, -1e19, 9223372036854775808.0, 4503599627370497.0, kLargest, -kLargest,
                       kInfinity, -kInfinity})
    EXPECT_EQ(RoundHalfEven(value), value) << value;
  EXPECT_EQ(RoundHalfEven(4503599627370495.5), 4503599627370496.0);  // the last halves: 2^52 - 0.5
  // The even neighbour lies below this half and above the one before it, so the pair covers both
  // directions at the edge of the range.
  EXPECT_EQ(RoundHalfEven(4503599627370494.5), 4503599627370494.0);
  // A NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::nan(""))));
}

TEST(ReceiptTextForms, WholeNumberTextWritesEveryDigit) {
  const std::pair<double, std::string> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {957, "957"},
      {-10, "-10"},
      {1152921504606846976.0, "1152921504606846976"},  // 2^60, inside the integer range
      {9223372036854775808.0, "9223372036854775808"},  // 2^63, just beyond it
      {1e19, "10000000000000000000"},
      {-1e19, "-10000000000000000000"},
      {1e22, "10000000000000000000000"},
  };
  for (const auto& [whole, text] : cases) EXPECT_EQ(WholeNumberText(whole), text) << whole;
  const std::string largest = WholeNumberText(std::numeric_limits<double>::max());
  // The largest double is about 1.8 times 10^308, hence 309 digits without an exponent.
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
  EXPECT_EQ(WholeNumberText(-std::numeric_limits<double>::max()), "-" + largest);
  for (double notANumber : {std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_THROW(WholeNumberText(notANumber), EConvertError) << notANumber;
}

TEST(CapitalNumerals, TablesHoldTenDigitsAndEightUnits) {
  EXPECT_EQ(CapitalDigits(), B("零壹貳參肆伍陸柒捌玖"));
  // Ten digits of two bytes each, so digit d starts at byte 2 * d.
  EXPECT_EQ(CapitalDigits().size(), 20u);
  EXPECT_EQ(CapitalUnits(), B("元整拾  佰  仟  萬  拾萬百萬千萬"));
  // Eight units of four bytes each: one-character units are filled up with two blanks, so the unit
  // of position p from the right, counted from 0, starts at byte 4 * p.
  EXPECT_EQ(CapitalUnits().size(), 32u);
}

TEST(CapitalNumerals, EveryCharacterBecomesADigitAndItsUnit) {
  // Each digit is written as a blank, the digit, a blank and its unit without the fill. Zeros are
  // neither skipped nor merged: 20300 names all five positions.
  const std::pair<std::string, std::string> cases[] = {
      {"1005", " 壹 仟 零 佰 零 拾 伍 元整"},
      {"20300", " 貳 萬 零 仟 參 佰 零 拾 零 元整"},
      {"     350", " 參 佰 伍 拾 零 元整"},
      {"10", " 壹 拾 零 元整"},
      {"7", " 柒 元整"},
      {"0", " 零 元整"},
      {"12345678", " 壹 千萬 貳 百萬 參 拾萬 肆 萬 伍 仟 陸 佰 柒 拾 捌 元整"},
      // The ninth digit from the right has no unit: its group ends with its space.
      {"123456789", " 壹  貳 千萬 參 百萬 肆 拾萬 伍 萬 陸 仟 柒 佰 捌 拾 玖 元整"},
      // A sign and a decimal point count as the digit 0 and take a position.
      {"-120", " 零 仟 壹 佰 貳 拾 零 元整"},
      {"1234.5", " 壹 拾萬 貳 萬 參 仟 肆 佰 零 拾 伍 元整"},
      // Control characters and blanks around the text are not digits.
      {"\t 42\r\n", " 肆 拾 貳 元整"},
      {"", ""},
      {"        ", ""},
  };
  for (const auto& [amount, words] : cases)
    EXPECT_EQ(CapitalAmountText(amount), B(words)) << '"' << amount << '"';
  // Three groups of 6 bytes (blank, digit, blank, two-byte unit) and a last one of 8 with its
  // four-byte unit make 26.
  EXPECT_EQ(CapitalAmountText("1005").size(), 26u);
  EXPECT_EQ(CapitalAmountText("123456789").size(), 60u);
}

TEST(InvoiceCheckCode, TruncatesBelowOneHundredAndRoundsHalfEvenFromThere) {
  // The code keeps two digits even for an empty number. The first two bytes have no influence:
  // AB12345678 and 9912345678 both give 22.
  const std::pair<const char*, const char*> cases[] = {
      {"AB00000000", "00"}, {"AB00000001", "00"}, {"AB1234", "03"},     {"AB00000209", "09"},
      {"AB30000029", "10"}, {"AB00000129", "10"}, {"AB00000039", "10"}, {"AB10000039", "11"},
      {"AB20000049", "12"}, {"AB12345678", "22"}, {"AB99999999", "35"}, {"", "00"},
      // Only bytes 3 to 10 count, a letter among them counts 0, and byte 11 on is ignored.
      {"9912345678", "22"}, {"AB1234567X", "15"}, {"AB123456789", "22"}};
  for (const auto& [invoice, code] : cases) EXPECT_EQ(InvoiceCheckCode(invoice), code) << invoice;
}

}  // namespace
