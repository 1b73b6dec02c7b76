// The receipt's fixed-width text forms, the capital numerals and the invoice check code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "print/UPrn_publ.h"
#include "tests/print/ReceiptFixture.h"

namespace {

using namespace print;
using testing_support::B;

TEST(ReceiptTextForms, RightAlignedPadsButNeverCuts) {
  EXPECT_EQ(RightAligned("95", 8), "      95");
  EXPECT_EQ(RightAligned("12345678", 8), "12345678");
  EXPECT_EQ(RightAligned("123456789", 8), "123456789");
  EXPECT_EQ(RightAligned("", 4), "    ");
  EXPECT_EQ(RightAligned(B("退"), 4), "  " + B("退"));
}

TEST(ReceiptTextForms, FixedWidthPadsAndCutsBytesEvenInsideAChineseCharacter) {
  EXPECT_EQ(FixedWidth("12345678", 10), "12345678  ");
  EXPECT_EQ(FixedWidth("", 10), std::string(10, ' '));
  EXPECT_EQ(FixedWidth("123456789012", 10), "1234567890");
  // 20 Chinese characters are 40 bytes; 35 bytes end on the first half of the 18th.
  std::string name = B("一二三四五六七八九十一二三四五六七八九十");
  ASSERT_EQ(name.size(), 40u);
  EXPECT_EQ(FixedWidth(name, 35), name.substr(0, 35));
  EXPECT_EQ(FixedWidth(name, 35).back(), name[34]);
}

TEST(ReceiptTextForms, TwoDigitFormHasALeadingZeroBelowTen) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(123), "123");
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
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
  EXPECT_EQ(WholeNumberText(-std::numeric_limits<double>::max()), "-" + largest);
  for (double notANumber : {std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_THROW(WholeNumberText(notANumber), EConvertError) << notANumber;
}

TEST(CapitalNumerals, TablesHoldTenDigitsAndEightUnits) {
  EXPECT_EQ(CapitalDigits(), B("零壹貳參肆伍陸柒捌玖"));
  EXPECT_EQ(CapitalDigits().size(), 20u);
  EXPECT_EQ(CapitalUnits(), B("元整拾  佰  仟  萬  拾萬百萬千萬"));
  EXPECT_EQ(CapitalUnits().size(), 32u);
}

TEST(CapitalNumerals, EveryCharacterBecomesADigitAndItsUnit) {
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
  EXPECT_EQ(CapitalAmountText("1005").size(), 26u);
  EXPECT_EQ(CapitalAmountText("123456789").size(), 60u);
}

TEST(InvoiceCheckCode, TruncatesBelowOneHundredAndRoundsHalfEvenFromThere) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"AB00000000", "00"}, {"AB00000001", "00"}, {"AB1234", "03"},     {"AB00000209", "09"},
      {"AB30000029", "10"}, {"AB00000129", "10"}, {"AB00000039", "10"}, {"AB10000039", "11"},
      {"AB20000049", "12"}, {"AB12345678", "22"}, {"AB99999999", "35"}, {"", "00"},
      // Only bytes 3 to 10 count, a letter among them counts 0, and byte 11 on is ignored.
      {"9912345678", "22"}, {"AB1234567X", "15"}, {"AB123456789", "22"}};
  // clang-format on
  for (const auto& [invoice, code] : cases) EXPECT_EQ(InvoiceCheckCode(invoice), code) << invoice;
}

}  // namespace
