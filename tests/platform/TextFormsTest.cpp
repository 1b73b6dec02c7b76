// The text forms shared by every layer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/TextForms.h"

namespace {

using namespace platform;

// Leading blanks are accepted but a trailing one is not: " 12" gives 12 and "12 " gives 0. Refused
// text also gives 0, so a caller cannot tell it from a real "0".
TEST(TextForms, WholeNumberValueAcceptsOnlyAPlainInteger) {
  // clang-format off
  const std::pair<const char*, long long> cases[] = {
      {"12", 12},  {" 12", 12}, {"-5", -5}, {"+7", 7},    {"   -30", -30}, {"0", 0},
      {"12.5", 0}, {"", 0},     {"12 ", 0}, {"1e3", 0},   {"abc", 0},     {"-", 0},
      {"- 5", 0},  {"0x1F", 0}, {" ", 0},   {"99999999999999999999", 0}};
  // clang-format on
  for (const auto& [text, value] : cases)
    EXPECT_EQ(WholeNumberValue(text), value) << '"' << text << '"';
}

// Unlike WholeNumberValue, this reader accepts blanks at both ends and an exponent, so " 12.5 " is
// 12.5 and "1E3" is 1000.
TEST(TextForms, DecimalValueReadsDecimalNumbersOnly) {
  const std::pair<const char*, double> numbers[] = {{"1005", 1005},     {"99.5", 99.5},
                                                    {"-12.25", -12.25}, {" 12.5 ", 12.5},
                                                    {"1E3", 1000},      {".5", 0.5}};
  for (const auto& [text, expected] : numbers) {
    // No expected number is -1, so a reader that returned true without storing its result would be
    // caught.
    double value = -1;
    EXPECT_TRUE(DecimalValue(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  for (const char* text : {"", "abc", "12a", "1,5", "inf", "nan", "0x10", "--1"}) {
    double value = 0;
    EXPECT_FALSE(DecimalValue(text, value)) << '"' << text << '"';
    EXPECT_EQ(DecimalValueOrZero(text), 0) << text;
  }
}

// A tie goes to the even neighbour, not away from zero: 12.5 gives 12 but 13.5 gives 14, and the
// negative values mirror this. For -0.4 a result of negative zero passes too, since it compares
// equal to 0.
TEST(TextForms, RoundingSendsHalvesToTheEvenNeighbour) {
  const std::pair<double, long long> cases[] = {
      {12.5, 12},   {13.5, 14},   {0.5, 0},  {1.5, 2},      {12.4, 12}, {12.6, 13},
      {-12.5, -12}, {-13.5, -14}, {-0.4, 0}, {957.14, 957}, {100, 100}};
  for (const auto& [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(TextForms, RoundingKeepsNumbersBeyondTheIntegerRangeAndNonNumbers) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  const double kLargest = std::numeric_limits<double>::max();
  // From 2^52 upwards a double has no fraction left, so these values must come back unchanged.
  // 1e19 and the infinities do not fit a signed 64-bit integer, so rounding by way of such an
  // integer would spoil them.
  for (double value : {1e19, -1e19, 9223372036854775808.0, 4503599627370497.0, kLargest, -kLargest,
                       kInfinity, -kInfinity})
    EXPECT_EQ(RoundHalfEven(value), value) << value;
  EXPECT_EQ(RoundHalfEven(4503599627370495.5), 4503599627370496.0);  // the last halves: 2^52 - 0.5
  // The same tie rule at the edge of precision: ...494.5 goes down to the even 494, whereas
  // ...495.5 above goes up to 496.
  EXPECT_EQ(RoundHalfEven(4503599627370494.5), 4503599627370494.0);
  // NaN compares unequal even to itself, so it cannot stand in the loop above.
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::nan(""))));
}

// The decimal reader's syntax, case by case; nullopt: not a number.
TEST(TextForms, DecimalValueFollowsItsSyntax) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      // clang-format off
      {"5",       5},         {"+5",      5},         {"-5",      -5},
      {" 5",      5},         {"5 ",      5},         {"  -5.25  ", -5.25},
      {"5.",      5},         {".5",      0.5},       {"-.5",     -0.5},
      {"1e3",     1000},      {"1E3",     1000},      {"1e+3",    1000},
      {"2.5e-1",  0.25},      {"-1E2",    -100},      {"0",       0},
      {"+-5",     std::nullopt}, {"-+5",  std::nullopt}, {"--5",  std::nullopt},
      {"++5",     std::nullopt}, {"- 5",  std::nullopt}, {"+",    std::nullopt},
      {".",       std::nullopt}, {"-.",   std::nullopt}, {"",     std::nullopt},
      {"   ",     std::nullopt}, {"e3",   std::nullopt}, {".e3",  std::nullopt},
      {"1e",      std::nullopt}, {"1e+",  std::nullopt}, {"1.2.3", std::nullopt},
      {"1,5",     std::nullopt}, {"1 5",  std::nullopt}, {"\t5",  std::nullopt},
      {"0x10",    std::nullopt}, {"inf",  std::nullopt}, {"-inf", std::nullopt},
      {"nan",     std::nullopt}, {"1e400", std::nullopt}, {"5a",  std::nullopt},
      // clang-format on
  };
  for (const auto& [text, expected] : cases) {
    // No text in the table stands for 12345, so finding it afterwards proves that refused text
    // leaves the caller's variable untouched.
    double value = 12345;
    const bool read = DecimalValue(text, value);
    EXPECT_EQ(read, expected.has_value()) << '"' << text << '"';
    EXPECT_EQ(value, expected.value_or(12345)) << '"' << text << '"';
    // The same refusal becomes 0 here. That includes 1e400, which is well formed but too large for
    // a double.
    EXPECT_EQ(DecimalValueOrZero(text), expected.value_or(0)) << '"' << text << '"';
  }
}

// Blanks count as part of a name: "POS_LOC " with a trailing blank is a different name from
// "POS_LOC".
TEST(TextForms, NamesMatchWithoutRegardToCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(SameName("Trim Char", "TRIM CHAR"));
  EXPECT_TRUE(SameName("", ""));
  EXPECT_FALSE(SameName("POS_LOC", "POS_LOC "));
  EXPECT_FALSE(SameName("a", "b"));
  // Big5 bytes compare as they are.
  EXPECT_TRUE(SameName("\xa4\x40", "\xa4\x40"));
  // 0x40 and 0x60 differ only in the bit that separates upper from lower case ASCII letters.
  // Neither is a letter, so folding case by masking that bit alone would wrongly make these two
  // characters equal.
  EXPECT_FALSE(SameName("\xa4\x40", "\xa4\x60"));
}

TEST(TextForms, TrimDropsTheGivenBlanksAtBothEndsOnly) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  // Without a second argument only spaces are dropped. The tabs at the ends stay, and they shield
  // the spaces inside them.
  EXPECT_EQ(Trim("\t a \t"), "\t a \t");
  EXPECT_EQ(Trim("\t a \t", " \t"), "a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

// The trailing blanks of CHAR columns go; leading ones and other characters stay.
TEST(TextForms, TrimEndDropsTheGivenBlanksAtTheEndOnly) {
  struct Case {
    const char* Text;
    const char* Blanks;
    const char* Trimmed;
  };
  const Case cases[] = {
      {"  a b  ", " ", "  a b"}, {"a \t", " ", "a \t"}, {"a \t", " \t", "a"},
      {"   ", " ", ""},          {"", " ", ""},         {"\xa4\x40  ", " ", "\xa4\x40"}};
  // Trimming stops at the first character from the end that is not in the set: "a \t" stays whole
  // when only the space is given, and becomes "a" when the tab is given too.
  for (const Case& c : cases) EXPECT_EQ(TrimEnd(c.Text, c.Blanks), c.Trimmed) << c.Text;
}

// The number of parts is the number of separators plus one, so "" gives one empty part and ","
// gives two. Blanks around a separator stay in the parts.
TEST(TextForms, SplitKeepsEveryPartEmptyOnesIncluded) {
  // clang-format off
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a,b,c", {"a", "b", "c"}}, {"a", {"a"}},           {"", {""}},
      {",", {"", ""}},            {"a,,b", {"a", "", "b"}}, {" a , b ", {" a ", " b "}}};
  // clang-format on
  for (const auto& [text, parts] : cases) EXPECT_EQ(Split(text, ','), parts) << text;
}

// Numbers are cut to 15 significant digits, which hides binary noise: 0.1 + 0.2 is stored as
// slightly more than 0.3 and prints as 0.3. 123456789012345678 needs more digits and turns to
// exponent form, with a signed exponent that is not padded with zeros.
TEST(TextForms, FloatTextIsTheShortestGeneralForm) {
  // clang-format off
  const std::pair<double, const char*> cases[] = {
      {0, "0"},     {150, "150"},      {99.5, "99.5"},   {-0.25, "-0.25"},
      {1e20, "1E+20"}, {1e-5, "1E-5"}, {123456789012345678.0, "1.23456789012346E+17"},
      {0.1 + 0.2, "0.3"}};
  // clang-format on
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatText(value), text) << value;
}

TEST(TextForms, FirstCharacterIsTheFirstByte) {
  EXPECT_EQ(FirstCharacter("2 duplicate"), "2");
  EXPECT_EQ(FirstCharacter(""), "");
  // A two-byte Big5 character is cut in half here; the result is its lead byte alone.
  EXPECT_EQ(FirstCharacter("\xa4\x40"), "\xa4");
}

}  // namespace
