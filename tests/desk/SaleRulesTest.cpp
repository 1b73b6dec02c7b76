// The rules of a sale on tables of cases, without a window or a database.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "desk/SaleRules.h"
#include "tests/support/StaticDataSet.h"

namespace {

using testing_support::MakeRowSet;
using testing_support::StaticDataSet;

// The digits carry the weights 1, 2, 1, 2, 1, 2, 4, 1, and a product of two digits is folded to
// the sum of its digits. For 00000079 the 7 gives 28, folded to 10, and the 9 makes 19; the one
// allowed for a seventh digit of 7 brings it to 20, which five divides. The refused texts of eight
// bytes show that length alone is not enough: a blank, a sign, a quote or bytes outside 0 to 9
// fail.
TEST(CheckBANO, WeightedFoldedSumDividesByFiveWithTheSeventhDigitAllowance) {
  // clang-format off
  const std::pair<std::string, bool> cases[] = {
      {"", false},         {"1234567", false},  {"123456789", false}, {"0000001a", false},
      {"0000 016", false}, {"+0000016", false}, {"0000016'", false},  {"\xB2\xCE\xA4\x40\xBD\x73\xB8\xB9", false},
      {"00000000", true},  {"00000016", true},  {"10000009", true},   {"00000070", true},
      {"00000071", false}, {"00000079", true},  {"12345675", true},   {"12345678", false},
      // Valid only since the rule of 2023 (divisible by five), directly or with the allowance.
      {"00000005", true},  {"10000004", true},  {"00000074", true},
      // Z + 1 counts only when the seventh digit is 7.
      {"00000004", false}, {"00000009", false},
  };
  // clang-format on
  for (const auto& [number, valid] : cases) EXPECT_EQ(desk::CheckBANO(number), valid) << number;
}

// The order of the two steps shows in WL@123, which loses both marks, and @WL123, which loses just
// the @. Neither step repeats, and small letters are no mark.
TEST(CleanCardNumber, DropsOneLeadingWLThenOneLeadingAt) {
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"8800000001", "8800000001"}, {"WL12345", "12345"}, {"@123", "123"},
      {"WL@123", "123"},            {"@WL123", "WL123"},  {"WLWL1", "WL1"},
      {"@@1", "@1"},                {"wl12345", "wl12345"}, {"12WL", "12WL"},
      {"WL", ""},                   {"", ""},
  };
  // clang-format on
  for (const auto& [typed, clean] : cases) EXPECT_EQ(desk::CleanCardNumber(typed), clean) << typed;
}

TEST(EarnedPoints, SumsTheAmountOfTheLinesMarkedYWithoutMovingThePosition) {
  const std::vector<testing_support::StaticField> fields{{"POINT_YN"},
                                                         {"AMT", db::TFieldType::Float}};
  struct Case {
    std::vector<std::vector<std::string>> lines;
    double points;
  };
  // clang-format off
  const Case cases[] = {
      {{},                                                    0},
      {{{"Y", "100"}},                                        100},
      {{{"Y", "100"}, {"N", "50"}, {"Y", "99.5"}},            199.5},
      {{{"y", "10"}, {"Y ", "20"}, {"", "30"}},               0},
      {{{"Y", "-30"}, {"Y", "130"}},                          100},
  };
  // clang-format on
  for (const Case& c : cases) {
    StaticDataSet items("CDS_Mast", MakeRowSet(fields, c.lines));
    // Standing on the last line first, a sum that began at the current record would give 99.5 for
    // the three-line case, not 199.5. An empty set has no record to stand on.
    if (!c.lines.empty()) items.DataSet().SetRecNo(static_cast<int>(c.lines.size()));
    const int position = items.DataSet().RecNo();
    EXPECT_DOUBLE_EQ(desk::EarnedPoints(items.DataSet()), c.points) << c.lines.size();
    EXPECT_EQ(items.DataSet().RecNo(), position);
  }
}

// The amount is converted just for lines marked Y: the x beside N does no harm, the same x beside
// Y throws.
TEST(EarnedPoints, AnAmountThatIsNoNumberIsAnError) {
  StaticDataSet items("CDS_Mast", MakeRowSet({{"POINT_YN"}, {"AMT"}}, {{"Y", "12.5"}, {"N", "x"}}));
  EXPECT_DOUBLE_EQ(desk::EarnedPoints(items.DataSet()), 12.5) << "a text that reads as a number";
  StaticDataSet bad("CDS_Mast", MakeRowSet({{"POINT_YN"}, {"AMT"}}, {{"Y", "x"}}));
  EXPECT_THROW(desk::EarnedPoints(bad.DataSet()), db::EVariantError);
}

TEST(SaleKey, TheTerminalAndSaleNumberMakeSAL_NOAndTheLogNamesBoth) {
  const db::catalogue::SaleKey key = desk::SaleKeyOf("114/03/15", "0001", "00002");
  EXPECT_EQ(key.SalDate, "114/03/15");
  EXPECT_EQ(key.SalNo, "000100002");
  EXPECT_EQ(desk::SaleKeyText(key), "114/03/15 000100002");
  // The parts are joined as given, so 12 and 3 make 123, not 001200003.
  EXPECT_EQ(desk::SaleKeyOf("114/03/15", "12", "3").SalNo, "123") << "nothing is filled up";
}

}  // namespace
