// The header, item and totals blocks of the receipt, each built from a small loaded sale.
#include <gtest/gtest.h>

#include "print/UPrn_publ.h"
#include "tests/print/ReceiptFixture.h"

namespace {

using namespace print;
using namespace testing_support;

// Keeps what follows the last CR LF, so n finished lines come back as n + 1 pieces: an item gives
// its two lines and an empty piece, the totals give eight lines and the form feed. An empty text
// gives one empty piece.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));  // what follows the last line end
  return lines;
}

// ---- Header ----

TEST(ReceiptHeaderBlock, EightLinesWithPageSaleInvoiceBuyerAndTitles) {
  // One item is loaded, yet the page line says 01/02: the page total comes from the 7 given to
  // ResetReceiptState, at six items a page, and not from the rows.
  LoadedSale sale(SaleHeader({{"CO_NO", "12345678"}, {"CST_NO", "M0001"}, {"HU_PER", "95"}}),
                  SaleItems({{{"CO_NAME", "AB00000129"}}}));
  ResetReceiptState(7);
  // clang-format off
  EXPECT_EQ(ReceiptHeader(sale.Context()),
            Lines({"", "", Spaces(30) + "    頁01/02",
                   "日期:113/05/01  12:30:45 機:000100001(M01)",
                   "發票號碼:AB00000129 檢碼10 統編:12345678  ",
                   "買受人:M0001(95折)   地址:   (補印1)", "",
                   "品號/品名---------數量--單價--小計---註--"}));
  // clang-format on
  EXPECT_EQ(InvoiceNo, "AB00000129");
  // Without a reset in between, a second call moves on to page 02. PageNo outlives the call, so
  // one header too many shifts the later page numbers.
  EXPECT_EQ(SplitLines(ReceiptHeader(sale.Context()))[2], B(Spaces(30) + "    頁02/02"));
  EXPECT_EQ(PageNo, 2);
}

// Widths are in Big5 bytes, two to a Chinese character: 34 blanks, 2 bytes for 頁 and 5 for 01/01
// make 41 and put the page numbers at offset 36.
TEST(ReceiptHeaderBlock, PageAndTitleLinesAreTheReceiptWidth) {
  LoadedSale sale(SaleHeader(), SaleItems({{}}));
  ResetReceiptState(1);
  std::vector<std::string> lines = SplitLines(ReceiptHeader(sale.Context()));
  EXPECT_EQ(lines[2].size(), 41u);
  EXPECT_EQ(lines[2].substr(36), "01/01");
  EXPECT_EQ(lines[7].size(), 41u);
  // The header's own lines are not counted; LineCount measures the item area that the totals fill
  // up.
  EXPECT_EQ(LineCount, 0);
}

// Member code and discount note are joined first, then padded or cut to 14 bytes. M0001(95折) is 5
// + 6 bytes and gets 3 blanks; a 13-byte code leaves room for the opening bracket alone. The note
// appears for whole numbers other than 0, negative ones included, and also without a member code;
// an empty text or 9.5 leaves it out.
TEST(ReceiptHeaderBlock, BuyerFieldSharesFourteenBytesWithTheMemberDiscount) {
  // clang-format off
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"M0001", "95", "M0001(95折)   "},
      {"M0001", "0", "M0001" + Spaces(9)},
      {"M0001", "", "M0001" + Spaces(9)},
      {"M0001", "-5", "M0001(-5折)   "},
      {"M0001", "9.5", "M0001" + Spaces(9)},
      {"M000123456789", "95", "M000123456789("},
      {"M0001234567890X", "95", "M0001234567890"},
      {"", "90", "(90折)" + Spaces(8)},
  };
  // clang-format on
  for (const auto& [member, discount, field] : cases) {
    LoadedSale sale(SaleHeader({{"CST_NO", member}, {"HU_PER", discount}}), SaleItems({{}}));
    ResetReceiptState(1);
    EXPECT_EQ(SplitLines(ReceiptHeader(sale.Context()))[5],
              B("買受人:" + field + "地址:   (補印1)"))
        << member << " " << discount;
  }
}

// Padding and cutting apply to the business number alone. The invoice number has no width, so a
// six-byte one moves the check code and what follows it to the left.
TEST(ReceiptHeaderBlock, BusinessNumberHasFixedWidthTenAndTheInvoiceNumberIsPrintedWhole) {
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"12345678", "AB12345678", "發票號碼:AB12345678 檢碼22 統編:12345678  "},
      {"", "AB1234", "發票號碼:AB1234 檢碼03 統編:" + Spaces(10)},
      {"123456789012", "AB123456789", "發票號碼:AB123456789 檢碼22 統編:1234567890"},
  };
  for (const auto& [business, invoice, line] : cases) {
    LoadedSale sale(SaleHeader({{"CO_NO", business}}), SaleItems({{{"CO_NAME", invoice}}}));
    ResetReceiptState(1);
    EXPECT_EQ(SplitLines(ReceiptHeader(sale.Context()))[4], B(line)) << business;
  }
}

TEST(ReceiptHeaderBlock, AMissingFieldIsTheDataSetsError) {
  db::RowSet header = SaleHeader();
  // Index 6 is MAN_CODE in the fixture's header table, so this depends on the order there.
  // Renaming keeps the column and its value and makes just the lookup by name fail.
  header.Fields[6].Name = "MAN_CODE_X";
  LoadedSale sale(header, SaleItems({{}}));
  ResetReceiptState(1);
  EXPECT_THROW(ReceiptHeader(sale.Context()), db::EDatabaseError);
}

// ---- Item lines ----

struct ItemCase {
  const char* what;
  FieldValues item;
  std::string codeLine;  // UTF-8
};

// The expected line is written in column pieces: code 19 bytes, quantity 4, price 6, amount 6,
// then marks and remarks. The code is V_CODE followed by TEMPPRODID, cut at 19, while the number
// columns grow instead of losing digits. Prices round half to even, 12.5 to 12 and 13.5 to 14.
// Marks come in the order tax, points, sale code, and their values are compared exactly: 應稅 with a
// trailing blank prints N.
TEST(ReceiptItemBlock, CodeLineColumnsAndMarks) {
  // clang-format off
  const ItemCase cases[] = {
      {"plain", {}, "4710001000017      " "   1" "   150" "   150" "T"},
      {"price half down", {{"ORG_PRICE", "12.5"}}, "4710001000017      " "   1" "    12" "   150" "T"},
      {"price half up", {{"ORG_PRICE", "13.5"}}, "4710001000017      " "   1" "    14" "   150" "T"},
      {"price not a number", {{"ORG_PRICE", "abc"}}, "4710001000017      " "   1" "     0" "   150" "T"},
      {"negative price", {{"ORG_PRICE", "-7.6"}}, "4710001000017      " "   1" "    -8" "   150" "T"},
      {"long quantity", {{"ORG_QTY", "12345"}}, "4710001000017      " "12345" "   150" "   150" "T"},
      {"long amount", {{"AMT", "1234567"}}, "4710001000017      " "   1" "   150" "1234567" "T"},
      {"code padded", {{"V_CODE", "V1"}}, "V14710001000017    " "   1" "   150" "   150" "T"},
      {"code cut", {{"V_CODE", "ABCDEFGHIJ"}, {"TEMPPRODID", "0123456789"}},
       "ABCDEFGHIJ012345678" "   1" "   150" "   150" "T"},
      {"all marks on a return",
       {{"POINT_YN", "N"}, {"SAL_CODE", "退"}, {"ORG_QTY", "-1"}, {"AMT", "-150"}},
       "4710001000017      " "  -1" "   150" "  -150" "Ta退"},
      {"untaxed", {{"TAX_KIND", "免稅"}}, "4710001000017      " "   1" "   150" "   150" "N"},
      {"taxable with a blank", {{"TAX_KIND", "應稅 "}}, "4710001000017      " "   1" "   150" "   150" "N"},
      {"lower-case points flag", {{"POINT_YN", "n"}}, "4710001000017      " "   1" "   150" "   150" "T"},
      {"deduction remark", {{"DIS_AMT", "20"}, {"DIS_PER", "10"}},
       "4710001000017      " "   1" "   150" "   150" "T 扣20( 10 %)"},
      {"every remark",
       {{"TTT_AMT_N", "5"}, {"TTT_AMT", "-3"}, {"DIS_AMT", "20"}, {"DIS_PER", "10"}, {"RDD_PRICE", "7"}},
       "4710001000017      " "   1" "   150" "   150" "T 折>5 讓-3 扣20( 10 %) 印7"},
      // A price beyond the range of the integer types is written out whole.
      {"huge price", {{"ORG_PRICE", "1E19"}},
       "4710001000017      " "   1" "10000000000000000000" "   150" "T"},
      {"huge negative price", {{"ORG_PRICE", "-1.5E19"}},
       "4710001000017      " "   1" "-15000000000000000000" "   150" "T"},
      {"remark values that are not whole numbers",
       {{"TTT_AMT_N", "2.5"}, {"RDD_PRICE", "7.5"}, {"DIS_PER", "10"}},
       "4710001000017      " "   1" "   150" "   150" "T"},
  };
  // clang-format on
  for (const ItemCase& c : cases) {
    LoadedSale sale(SaleHeader(), SaleItems({c.item}));
    ResetReceiptState(1);
    std::vector<std::string> lines = SplitLines(ReceiptItemLines(sale.Context()));
    // Two lines and the empty piece after the last CR LF. ASSERT ends the test here, before the
    // indexes below are used.
    ASSERT_EQ(lines.size(), 3u) << c.what;
    EXPECT_EQ(lines[0], B(c.codeLine)) << c.what;
    EXPECT_EQ(lines[2], "") << c.what;
  }
}

// Two blanks and 34 bytes of name: 特價品 is 6 bytes and gets 28 blanks. The product name steps in
// for an empty sale name, but a single blank counts as a name.
TEST(ReceiptItemBlock, NameLineIsExactlyThirtySixBytes) {
  const std::string forty = "一二三四五六七八九十一二三四五六七八九十";
  const std::tuple<const char*, FieldValues, std::string> cases[] = {
      {"sale name", {{"BAT_NAME", "特價品"}, {"PDC_NAME", "品名"}}, B("  特價品") + Spaces(28)},
      {"product name", {{"BAT_NAME", ""}, {"PDC_NAME", "品名"}}, B("  品名") + Spaces(30)},
      {"blank sale name", {{"BAT_NAME", " "}, {"PDC_NAME", "品名"}}, Spaces(36)},
      // 34 bytes of the name: the cut falls after the first half of the 18th character.
      {"forty-byte name", {{"BAT_NAME", forty}}, "  " + B(forty).substr(0, 34)},
  };
  for (const auto& [what, item, nameLine] : cases) {
    LoadedSale sale(SaleHeader(), SaleItems({item}));
    ResetReceiptState(1);
    std::vector<std::string> lines = SplitLines(ReceiptItemLines(sale.Context()));
    // nameLine is Big5 already, as half a character could not be written in UTF-8 and converted,
    // so it is compared without B().
    EXPECT_EQ(lines[1], nameLine) << what;
    EXPECT_EQ(lines[1].size(), 36u) << what;
  }
}

TEST(ReceiptItemBlock, RemarksAreEmptyWhenNoneApplies) {
  // The percentage belongs to the deduction remark: with DIS_AMT at its default 0, DIS_PER prints
  // nothing by itself.
  LoadedSale sale(SaleHeader(), SaleItems({{{"DIS_PER", "10"}}}));
  EXPECT_EQ(ReceiptItemRemarks(sale.Context()), "");
}

TEST(ReceiptItemBlock, ContinuedPageTrailerHasTheAsteriskLinesAndAFormFeed) {
  ResetReceiptState(7);
  // clang-format off
  EXPECT_EQ(ContinuedPageTrailer(),
            Lines({"", Spaces(32) + std::string(11, '*'), "", Spaces(32) + std::string(11, '*'),
                   Spaces(32) + std::string(11, '*'), Spaces(11) + std::string(21, '*')}) +
                "\f");
  // clang-format on
}

// ---- Totals ----

class ReceiptTotalsBlock : public ::testing::Test {
 protected:
  // The totals of a sale whose item loop left `lineCount` and `itemCount`.
  std::string Totals(const FieldValues& header, const std::string& edIPoint = "0",
                     int lineCount = 6, int itemCount = 3) {
    LoadedSale sale(SaleHeader(header), SaleItems({{}}), edIPoint);
    ResetReceiptState(1);
    // Set after the reset, so that these are the values ReceiptTotals finds. The default pair, 6
    // and 3, is three items of two lines each.
    LineCount = lineCount;
    ItemCount = itemCount;
    return ReceiptTotals(sale.Context());
  }
  // The eight printed lines, after the filler.
  std::vector<std::string> Printed(const FieldValues& header, const std::string& edIPoint = "0") {
    // With 12 lines used there is no filler, so the indexes are fixed: 0 count line, 1 and 2
    // payments and change, 3 untaxed amount, 4 empty, 5 tax, 6 net total, 7 amount in words, 8
    // form feed.
    std::vector<std::string> lines = SplitLines(Totals(header, edIPoint, 12, 3));
    // Google Test allows ASSERT just in functions that return void, hence EXPECT.
    EXPECT_EQ(lines.size(), 9u);
    return lines;
  }
};

TEST_F(ReceiptTotalsBlock, WorkedExample) {
  // clang-format off
  EXPECT_EQ(Totals({{"SAL_AMT", "1005"}, {"CASH", "1100"}, {"CHANGE", "95"}, {"CST_NO", "M0001"}}, "10"),
            Lines({"", "", "", "", "", "", "(共 03 項 ) (本次累積:10)", "   ",
                   "     現金:    1100     找零:      95", Spaces(32) + "     957", "",
                   Spaces(32) + "      48", Spaces(8) + "V" + Spaces(23) + "    1005",
                   Spaces(11) + " 壹 仟 零 佰 零 拾 伍 元整"}) +
                "\f");
  // clang-format on
  EXPECT_EQ(PayEntry1, B("  現金:    1100"));
  EXPECT_EQ(SalePoints, 10);
  EXPECT_GT(LineCount, 12);
}

TEST_F(ReceiptTotalsBlock, FillerCompletesTheTwelveLineItemArea) {
  // Filler is 12 minus the lines used, and none once that reaches zero or less. One item uses 2
  // lines and needs 10.
  const std::pair<int, std::size_t> cases[] = {{12, 0}, {2, 10}, {0, 12}, {14, 0}};
  for (const auto& [lineCount, fillers] : cases) {
    std::vector<std::string> lines = SplitLines(Totals({}, "0", lineCount));
    ASSERT_EQ(lines.size(), fillers + 9) << lineCount;
    for (std::size_t i = 0; i < fillers; ++i) EXPECT_EQ(lines[i], "") << lineCount;
    EXPECT_EQ(lines[fillers].substr(0, 4), B("(共 ")) << lineCount;
  }
}

// Cash takes entry 1 and the card entry 2. GIVE then fills entry 3 and PDCSHET overwrites it, so
// the 50 is not printed though it still lowers the net total.
TEST_F(ReceiptTotalsBlock, PaymentEntriesFillOneTwoThreeAndTheThirdIsTheLastQualifying) {
  std::vector<std::string> lines = Printed({{"SAL_AMT", "1000"},
                                            {"CASH", "100"},
                                            {"VISA", "200"},
                                            {"GIVE", "50"},
                                            {"PDCSHET", "30"},
                                            {"CHANGE", "5"}});
  EXPECT_EQ(PayEntry1, B("  現金:     100"));
  EXPECT_EQ(PayEntry2, B("信用卡:     200"));
  EXPECT_EQ(PayEntry3, B("提貨單:      30"));
  // The upper line is entry 3, three blanks, entry 2; the lower one is three blanks, entry 1,
  // three blanks, the change.
  EXPECT_EQ(lines[1], B("提貨單:      30   信用卡:     200"));
  EXPECT_EQ(lines[2], B("     現金:     100     找零:       5"));
  // Gift and goods vouchers are deductions: 1000 - 50 - 30.
  EXPECT_EQ(lines[6], B(Spaces(8) + "V" + Spaces(23) + "     920"));
}

// A negative amount makes no entry. Empty entries keep their separators, so the change comes after
// six blanks, and an empty CHANGE prints 8 blanks instead of a 0.
TEST_F(ReceiptTotalsBlock, WithoutPaymentsOnlyTheChangeIsPrinted) {
  std::vector<std::string> lines = Printed({{"SAL_AMT", "100"}, {"CASH", "-100"}, {"CHANGE", ""}});
  EXPECT_EQ(lines[1], "   ");
  EXPECT_EQ(lines[2], B(Spaces(6) + "  找零:" + Spaces(8)));
  std::vector<std::string> two = Printed({{"SAL_AMT", "100"}, {"CASH", "60"}, {"DISROL", "40"}});
  EXPECT_EQ(two[1], B("   折價券:      40"));
}

// The tax is the net total minus the rounded untaxed amount, with no rounding of its own: 11 and
// 10 both give 10 untaxed (10.48 and 9.52), so their taxes are 1 and 0. Half-even rounding shows
// at 1000.5 - 21 = 979.5, which gives 980. In the last two cases the 10 vanishes in the
// subtraction, because doubles near 1E19 lie 2048 apart.
TEST_F(ReceiptTotalsBlock, NetTotalUntaxedAndTax) {
  struct BlockCase {
    FieldValues header;
    const char* net;  // right-aligned in 8
    const char* untaxed;
    const char* tax;
  };
  // clang-format off
  const BlockCase cases[] = {
      {{{"SAL_AMT", "105"}}, "     105", "     100", "       5"},
      {{{"SAL_AMT", "100"}}, "     100", "      95", "       5"},
      {{{"SAL_AMT", "11"}}, "      11", "      10", "       1"},
      {{{"SAL_AMT", "10"}}, "      10", "      10", "       0"},
      {{{"SAL_AMT", "0"}}, "       0", "       0", "       0"},
      {{{"SAL_AMT", "-10"}}, "     -10", "     -10", "       0"},
      // A negative discount raises the total and prints no entry.
      {{{"SAL_AMT", "100"}, {"DISCOUNT", "-5"}}, "     105", "     100", "       5"},
      // A deduction that is not a whole number changes nothing.
      {{{"SAL_AMT", "100"}, {"DISCOUNT", "12.5"}}, "     100", "      95", "       5"},
      // Every deduction counts, and the rest is rounded half to even.
      {{{"SAL_AMT", "1000.5"}, {"DISCOUNT", "1"}, {"DIS_TTT", "2"}, {"GIVE", "3"}, {"DISROL", "4"},
        {"POINT_CASH", "5"}, {"PDCSHET", "6"}},
       "     980", "     933", "      47"},
      {{{"SAL_AMT", "99.5"}, {"DISCOUNT", "10"}}, "      90", "      86", "       4"},
      // Without a deduction the stored text stands; a decimal one has no whole-number value.
      {{{"SAL_AMT", "1005.5"}}, "  1005.5", "       0", "       0"},
      {{{"SAL_AMT", "123456789"}}, "123456789", "117577894", " 5878895"},
      // A net total beyond the integer range is written out whole; as a text it has no
      // whole-number value, so it is taxed as 0.
      {{{"SAL_AMT", "1E19"}, {"GIVE", "10"}}, "10000000000000000000", "       0", "       0"},
      {{{"SAL_AMT", "-1E19"}, {"GIVE", "10"}}, "-10000000000000000000", "       0", "       0"},
  };
  // clang-format on
  for (const BlockCase& c : cases) {
    std::vector<std::string> lines = Printed(c.header);
    std::string what = c.header.at("SAL_AMT");
    EXPECT_EQ(lines[3], Spaces(32) + c.untaxed) << what;
    EXPECT_EQ(lines[4], "") << what;
    EXPECT_EQ(lines[5], Spaces(32) + c.tax) << what;
    EXPECT_EQ(lines[6], Spaces(8) + "V" + Spaces(23) + c.net) << what;
    // The words follow the printed net total and not the stored SAL_AMT; the leading blanks of
    // c.net do not count as digits.
    EXPECT_EQ(lines[7], Spaces(11) + CapitalAmountText(c.net)) << what;
  }
}

// A label takes 7 bytes with its colon, the amount 8. The order is that of ReceiptTotals itself:
// POINT_CASH comes before DISCOUNT, although both the field map and the header row hold it later.
TEST_F(ReceiptTotalsBlock, DeductionEntriesAreLabelled) {
  Printed({{"SAL_AMT", "500"}, {"POINT_CASH", "10"}, {"DISCOUNT", "20"}, {"DIS_TTT", "30"}});
  EXPECT_EQ(PayEntry1, B("點現金:      10"));
  EXPECT_EQ(PayEntry2, B("折扣額:      20"));
  EXPECT_EQ(PayEntry3, B("折讓額:      30"));
  Printed({{"SAL_AMT", "500"}, {"ICASH_GIVE", "10"}, {"GIVE", "20"}});
  EXPECT_EQ(PayEntry1, B("現禮券:      10"));
  EXPECT_EQ(PayEntry2, B("禮  券:      20"));
  // The first call left 折讓額 here, so the empty text shows that entries do not carry over.
  EXPECT_EQ(PayEntry3, "");
}

// The card note shows the last four characters of VISA_NO, or the whole of a shorter one. The
// points note needs both a CST_NO and points above 0, and repeats the points text as given. The
// item count has at least two digits.
TEST_F(ReceiptTotalsBlock, CountLineCarriesCardAndPointsNotes) {
  struct BlockCase {
    FieldValues header;
    std::string edIPoint;
    int itemCount;
    const char* countLine;
  };
  // clang-format off
  const BlockCase cases[] = {
      {{{"VISA_NO", "1234567812345678"}}, "0", 3, "(共 03 項 ) 信用卡NO:5678"},
      {{{"VISA_NO", "12"}}, "0", 3, "(共 03 項 ) 信用卡NO:12"},
      {{{"VISA_NO", "4321"}, {"CST_NO", "M0001"}}, "150", 7, "(共 07 項 ) 信用卡NO:4321(本次累積:150)"},
      {{{"CST_NO", "M0001"}}, "12.5", 123, "(共 123 項 ) (本次累積:12.5)"},
      {{{"CST_NO", "M0001"}}, "0", 3, "(共 03 項 ) "},
      {{{"CST_NO", "M0001"}}, "-3", 3, "(共 03 項 ) "},
      {{{"CST_NO", "M0001"}}, "abc", 3, "(共 03 項 ) "},
      {{{"CST_NO", ""}}, "10", 3, "(共 03 項 ) "},
  };
  // clang-format on
  for (const BlockCase& c : cases) {
    std::vector<std::string> lines = SplitLines(Totals(c.header, c.edIPoint, 12, c.itemCount));
    EXPECT_EQ(lines[0], B(c.countLine)) << c.countLine;
  }
  // SalePoints is set from the points text even when the note is left out for want of a CST_NO; a
  // text that is no number sets it to 0.
  Totals({{"CST_NO", ""}}, "10", 12, 3);
  EXPECT_EQ(SalePoints, 10);
  Totals({}, "abc", 12, 3);
  EXPECT_EQ(SalePoints, 0);
}

TEST_F(ReceiptTotalsBlock, SaleAmountThatIsNotANumberFailsOnlyWhenADeductionApplies) {
  // SAL_AMT is turned into a number when something has to be subtracted from it. The GIVE of 10
  // forces that here; without it, the text goes to the net line unconverted.
  for (const char* amount : {"", "abc"}) {
    try {
      Totals({{"SAL_AMT", amount}, {"GIVE", "10"}});
      ADD_FAILURE() << "no error for '" << amount << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()),
                "'" + std::string(amount) + "' is not a valid floating point value");
    }
  }
  EXPECT_EQ(SplitLines(Totals({{"SAL_AMT", "abc"}}, "0", 12))[6],
            Spaces(8) + "V" + Spaces(23) + "     abc");
}

}  // namespace
