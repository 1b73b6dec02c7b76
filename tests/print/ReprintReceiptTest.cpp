// Whole reprinted receipts, byte for byte, and what happens when a reprint cannot be built or
// printed.
#include <gtest/gtest.h>

#include <cctype>

#include "print/UPrn_publ.h"
#include "tests/print/ReceiptFixture.h"

namespace {

using namespace print;
using namespace testing_support;

// The job for a printer given by name. The whole receipt goes out in one WritePrinter within one
// spooler page, even when it has two receipt pages. With an empty name a DefaultPrinterName call
// comes first, so this list does not fit there.
const std::vector<std::string> kPrintedJob = {"OpenPrinter",  "StartDocPrinter", "StartPagePrinter",
                                              "WritePrinter", "EndPagePrinter",  "EndDocPrinter",
                                              "ClosePrinter"};

// Does not use TwoDigits from the print module, so the expected text stays independent of the code
// under test.
std::string TwoDigit(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The header of the sale used by the whole-receipt examples.
std::string Header(const std::string& pages, const std::string& invoice, const std::string& code) {
  return Lines({"", "", Spaces(30) + "    頁" + pages, "日期:113/05/01  12:30:45 機:000100001(M01)",
                "發票號碼:" + invoice + " 檢碼" + code + " 統編:12345678  ",
                "買受人:M0001(95折)   地址:   (補印1)", "",
                "品號/品名---------數量--單價--小計---註--"});
}

// The two lines of item n of NumberedItems.
std::string Item(int n) {
  // n has to stay below 100: the barcode is taken as 13 bytes plus 6 blanks, the amount as three
  // digits after three blanks.
  std::string amount = std::to_string(100 + n);
  return Lines(
      {"47100010000" + TwoDigit(n) + Spaces(6) + "   1" + "   " + amount + "   " + amount + "T",
       "  商品" + TwoDigit(n) + Spaces(28)});
}

std::string Items(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += Item(n);
  return text;
}

std::string EmptyLines(int count) { return Lines(std::vector<std::string>(count, "")); }

// The totals lines of a sale paid in cash, with the amounts as printed.
std::string Totals(const std::string& count, const std::string& cash, const std::string& change,
                   const std::string& untaxed, const std::string& tax, const std::string& net,
                   const std::string& words) {
  // Amounts come in already padded to 8. The points note and the empty upper payment line are
  // fixed, so this fits a member's sale with 10 points, paid in cash alone.
  return Lines({"(共 " + count + " 項 ) (本次累積:10)", "   ",
                "     現金:" + cash + "     找零:" + change, Spaces(32) + untaxed, "",
                Spaces(32) + tax, Spaces(8) + "V" + Spaces(23) + net, Spaces(11) + words}) +
         "\f";
}

FieldValues PaidHeader(const std::string& coCode, const std::string& amount,
                       const std::string& cash, const std::string& change) {
  // No deduction is set, so the net total is the amount itself. CO_CODE Y breaks the receipt into
  // pages of six items, N does not; the points note needs the CST_NO.
  return {{"CO_CODE", coCode}, {"CO_NO", "12345678"}, {"CST_NO", "M0001"}, {"HU_PER", "95"},
          {"SAL_AMT", amount}, {"CASH", cash},        {"CHANGE", change}};
}

class ReprintReceiptTest : public ::testing::Test {
 protected:
  // Reprints the sale on the printer "Receipt" and returns what the spooler was given.
  std::string Reprint(LoadedSale& sale) {
    sale.Context().PrinterName = "Receipt";
    ReprintReceipt(sale.Context());
    EXPECT_EQ(sale.Spooler.Calls, kPrintedJob);
    EXPECT_EQ(sale.Spooler.OpenedPrinter, "Receipt");
    EXPECT_EQ(sale.Spooler.DocumentName, "123");
    // Memo3 grows with each reprint and is compared with a list of one, so a sale can go through
    // this helper once.
    EXPECT_EQ(sale.Memo3, std::vector<std::string>{sale.Spooler.Written});
    return sale.Spooler.Written;
  }
};

TEST_F(ReprintReceiptTest, SixItemsFillOnePageWithoutFillerOrContinuation) {
  // 101 + ... + 106 = 621. Six items of two lines use the twelve-line area exactly, and no new
  // page starts because no item follows.
  LoadedSale sale(SaleHeader(PaidHeader("Y", "621", "700", "79")), SaleItems(NumberedItems(6)),
                  "10");
  EXPECT_EQ(Reprint(sale), Header("01/01", "AB12345678", "22") + Items(1, 6) +
                               Totals("06", "     700", "      79", "     591", "      30",
                                      "     621", " 陸 佰 貳 拾 壹 元整"));
}

TEST_F(ReprintReceiptTest, SevenItemsContinueOnASecondPageUnderTheSeventhItemsInvoice) {
  std::vector<FieldValues> items = NumberedItems(7);
  // Index 6 is the seventh item, the first on page 2. The header takes the invoice number from the
  // current item, so page 2 shows this one with its own check code.
  items[6]["CO_NAME"] = "AB00000129";
  LoadedSale sale(SaleHeader(PaidHeader("Y", "728", "800", "72")), SaleItems(items), "10");
  const std::string stars11 = Spaces(32) + std::string(11, '*');
  const std::string firstPage = Header("01/02", "AB12345678", "22") + Items(1, 6) +
                                Lines({std::string(41, '-'), "  (接續頁......)", "", stars11, "",
                                       stars11, stars11, Spaces(11) + std::string(21, '*')}) +
                                "\f";
  // The line count starts again on the new page, so one item leaves 10 filler lines, while the
  // item count runs on to 07.
  const std::string lastPage = Header("02/02", "AB00000129", "10") + Item(7) + EmptyLines(10) +
                               Totals("07", "     800", "      72", "     693", "      35",
                                      "     728", " 柒 佰 貳 拾 捌 元整");
  EXPECT_EQ(Reprint(sale), firstPage + lastPage);
  EXPECT_EQ(sale.CDS_Mast().RecNo(), 7);
}

TEST_F(ReprintReceiptTest, ThirteenItemsWithoutPageBreaksStayOnOnePage) {
  LoadedSale sale(SaleHeader(PaidHeader("N", "1391", "1400", "9")), SaleItems(NumberedItems(13)),
                  "10");
  // The page total is worked out from 13 items at six a page even when no break is made, hence
  // 01/03. The 26 item lines are past the twelve-line area, so there is no filler.
  EXPECT_EQ(Reprint(sale), Header("01/03", "AB12345678", "22") + Items(1, 13) +
                               Totals("13", "    1400", "       9", "    1325", "      66",
                                      "    1391", " 壹 仟 參 佰 玖 拾 壹 元整"));
}

TEST_F(ReprintReceiptTest, ASaleWithoutItemsIsTheHeaderAlone) {
  LoadedSale sale(SaleHeader(PaidHeader("Y", "0", "0", "0")), SaleItems({}), "10");
  // Zero items give zero pages, and without an item there is no invoice number. Neither totals nor
  // form feed follow, yet the header is still printed.
  EXPECT_EQ(Reprint(sale), Header("01/00", "", "00"));
}

TEST_F(ReprintReceiptTest, TwoReprintsInARowGiveTheSameDocument) {
  LoadedSale sale(SaleHeader(PaidHeader("Y", "728", "800", "72")), SaleItems(NumberedItems(7)),
                  "10");
  // The counters outlive a call. Were they not reset for each reprint, the second would begin with
  // page 03/02 and end with 14 items.
  ReprintReceipt(sale.Context());
  ReprintReceipt(sale.Context());
  ASSERT_EQ(sale.Memo3.size(), 2u);
  EXPECT_EQ(sale.Memo3[0], sale.Memo3[1]);
  EXPECT_EQ(sale.Memo3[1].find(B("頁03/02")), std::string::npos);
  EXPECT_EQ(PageNo, 2);
  EXPECT_EQ(ItemCount, 7);
}

TEST_F(ReprintReceiptTest, AnEmptyPrinterNameGoesToTheDefaultPrinter) {
  LoadedSale sale(SaleHeader(), SaleItems({{}}));
  sale.Spooler.DefaultAnswer = "FrontDesk";
  ReprintReceipt(sale.Context());
  EXPECT_EQ(sale.Spooler.Calls.front(), "DefaultPrinterName");
  EXPECT_EQ(sale.Spooler.OpenedPrinter, "FrontDesk");
  EXPECT_EQ(sale.Memo3.size(), 1u);
}

// ---- Failures: nothing reaches the spooler or the memo ----

db::RowSet Without(db::RowSet rows, const std::string& field) {
  // Renaming keeps each value under its column; dropping a field would shift those behind it. rows
  // is a copy, so the caller's set stays whole.
  for (db::TFieldDef& def : rows.Fields)
    if (def.Name == field) def.Name += "_GONE";
  return rows;
}

void ExpectNothingPrinted(LoadedSale& sale) {
  // Not even a DefaultPrinterName call may appear: the receipt text is finished before the spooler
  // is touched.
  EXPECT_TRUE(sale.Spooler.Calls.empty());
  EXPECT_TRUE(sale.Memo3.empty());
}

TEST_F(ReprintReceiptTest, NoSaleLoadedFailsInTheDataLayer) {
  for (bool closeItems : {true, false}) {
    LoadedSale sale(SaleHeader(), SaleItems(NumberedItems(2)));
    (closeItems ? sale.CDS_Mast() : sale.CDS_Main()).Close();
    EXPECT_THROW(ReprintReceipt(sale.Context()), db::EDatabaseError);
    ExpectNothingPrinted(sale);
  }
}

TEST_F(ReprintReceiptTest, AMissingFieldStopsTheReprintBeforeAnythingIsPrinted) {
  // true puts the field in the item rows. VISA_NO and ICASH_GIVE are needed for the totals, when
  // header and item lines are already built, and still nothing may be printed.
  const std::pair<bool, const char*> missing[] = {
      {false, "SAL_TIME"}, {false, "VISA_NO"}, {false, "CO_CODE"}, {false, "ICASH_GIVE"},
      {true, "CO_NAME"},   {true, "TAX_KIND"}, {true, "BAT_NAME"}, {true, "RDD_PRICE"}};
  for (const auto& [inItems, field] : missing) {
    db::RowSet header = SaleHeader(), items = SaleItems(NumberedItems(7));
    LoadedSale sale(inItems ? header : Without(header, field),
                    inItems ? Without(items, field) : items);
    try {
      ReprintReceipt(sale.Context());
      ADD_FAILURE() << field << " missing and no error";
    } catch (const db::EDatabaseError& error) {
      std::string message = error.what();
      // Upper case makes the spelling used in the lookup irrelevant. The cast matters for Big5
      // bytes above 127, which are negative where char is signed and undefined input for toupper.
      for (char& ch : message) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_NE(message.find(std::string("'") + field + "'"), std::string::npos) << error.what();
    }
    ExpectNothingPrinted(sale);
  }
}

TEST_F(ReprintReceiptTest, ASaleAmountThatIsNotANumberWithADeductionStopsTheReprint) {
  LoadedSale sale(SaleHeader({{"SAL_AMT", ""}, {"DISCOUNT", "10"}}), SaleItems({{}}));
  EXPECT_THROW(ReprintReceipt(sale.Context()), EConvertError);
  ExpectNothingPrinted(sale);
}

TEST_F(ReprintReceiptTest, APrintFailureLeavesTheMemoAlone) {
  LoadedSale unusable(SaleHeader(), SaleItems({{}}));
  unusable.Context().PrinterName = "Gone";
  unusable.Spooler.Failing = {"OpenPrinter"};
  try {
    ReprintReceipt(unusable.Context());
    ADD_FAILURE() << "no error";
  } catch (const ERAWPrintErrorPrinterName& error) {
    EXPECT_EQ(std::string(error.what()), B("所選擇的 \"Gone\" 印表機無法使用."));
  }
  // The memo gets the document after printing has succeeded, so a failed job leaves it empty.
  EXPECT_TRUE(unusable.Memo3.empty());

  LoadedSale halfTaken(SaleHeader(), SaleItems({{}}));
  // Ten bytes are fewer than the receipt has, so the write is incomplete. This error names the
  // document, the one above the printer.
  halfTaken.Spooler.BytesTaken = 10;
  try {
    ReprintReceipt(halfTaken.Context());
    ADD_FAILURE() << "no error";
  } catch (const ERAWPrintError& error) {
    EXPECT_EQ(std::string(error.what()), B("列印 \"123\" 文件發生錯誤."));
  }
  EXPECT_TRUE(halfTaken.Memo3.empty());
}

}  // namespace
