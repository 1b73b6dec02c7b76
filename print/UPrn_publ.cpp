/*
 * Builds a receipt as one string, then sends it to the printer and, once that returns, to the memo
 * callback. ReprintReceipt calls ReceiptDocument, which resets the counters, walks the rows of
 * CDS_Mast and joins header, item lines, page breaks and totals. The blocks communicate through
 * namespace-level variables as well as return values: the header advances PageNo, the driver
 * counts lines and items, and the totals read those counts. ResetReceiptState therefore has to run
 * before the first block, and two receipts cannot be built at the same time.
 */
#include "print/UPrn_publ.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/TextForms.h"
#include "print/PrintTexts.h"

namespace print {

using platform::DecimalValue;
using platform::DecimalValueOrZero;
using platform::IsDigit;
using platform::RoundHalfEven;
using platform::WholeNumberValue;

// Empty until ResetReceiptState runs; a block built before that would have its lines run together.
std::string LineEnd;
std::string FormFeed;
int LineCount = 0;
int PageNo = 0;
int PageCount = 0;
int ItemCount = 0;
// InvoiceNo and the three pay entries are not touched by ResetReceiptState: ReceiptHeader sets the
// first, ChoosePayEntries clears and refills the others.
std::string InvoiceNo;
double SalePoints = 0;
std::string PayEntry1, PayEntry2, PayEntry3;

namespace {

// Tied to the next constant: an item takes two lines, so 6 items fill the 12 lines. Changing one
// means changing the other, and the step of 2 in ReceiptDocument if an item's height changes.
constexpr int kItemsPerPage = 6;
constexpr int kItemAreaLines = 12;
constexpr std::size_t kReceiptWidth = 41;
constexpr std::size_t kAmountWidth = 8;
const char kDocumentName[] = "123";

std::string Field(const db::TClientDataSet& dataSet, const std::string& name) {
  return dataSet.FieldByName(name).AsString();
}

std::string Line(const std::string& text) { return text + LineEnd; }

std::string Stars(std::size_t indent, std::size_t count) {
  return Line(std::string(indent, ' ') + std::string(count, '*'));
}

}  // namespace

// Must precede every block of a new receipt. The page count is rounded up: 6 rows give 11 / 6 = 1
// page, 7 rows give 12 / 6 = 2, and no rows give 0.
void ResetReceiptState(int itemRows) {
  LineEnd = "\r\n";
  FormFeed = "\f";
  LineCount = 0;
  ItemCount = 0;
  PageNo = 0;
  SalePoints = 0;
  PageCount = (itemRows + kItemsPerPage - 1) / kItemsPerPage;
}

// ---- Text forms ----

std::string RightAligned(const std::string& value, std::size_t width) {
  // A value that is too long is kept whole, so no digits are lost but the columns after it shift
  // right.
  return value.size() >= width ? value : std::string(width - value.size(), ' ') + value;
}

// Unlike RightAligned this also cuts, so whatever follows starts at the same column however long
// the value is.
std::string FixedWidth(const std::string& value, std::size_t width) {
  std::string text = value.substr(0, width);
  text.resize(width, ' ');
  return text;
}

// Pads 0 to 9 only: 7 gives "07", while 100 and negative numbers come out as they are.
std::string TwoDigits(long long number) {
  std::string text = std::to_string(number);
  return number >= 0 && number < 10 ? "0" + text : text;
}

std::string WholeNumberText(double whole) {
  if (!std::isfinite(whole))
    throw EConvertError("'" + std::to_string(whole) + "' is not a valid floating point value");
  // Without this, negative zero would be written with its minus sign.
  if (whole == 0) return "0";  // also for -0
  // The largest double has 309 digits before the point.
  char text[std::numeric_limits<double>::max_exponent10 + 3];
  // Precision 0 leaves out the decimal point. The buffer holds 311 characters, enough for 309
  // digits and a sign. to_chars writes no terminating zero, so the string is built from the
  // returned end pointer.
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, whole, std::chars_format::fixed, 0);
  return std::string(text, written.ptr);
}

// ---- Capital numerals ----

const std::string& CapitalDigits() { return Texts().CapitalDigits; }
const std::string& CapitalUnits() { return Texts().CapitalUnits; }

// Digits are looked up in two-byte slices and units in four-byte slices, the units counted from
// the right. For "    1234" the spaces are dropped and the 1 is at position 3, so its unit starts
// at byte 12 of the table; the 4 is at position 0.
std::string CapitalAmountText(const std::string& amount) {
  std::size_t first = 0, last = amount.size();
  while (first < last && static_cast<unsigned char>(amount[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(amount[last - 1]) <= 32) --last;
  const std::size_t length = last - first;
  std::string result;
  for (std::size_t i = 0; i < length; ++i) {
    char ch = amount[first + i];
    // A character that is not a digit is shown as zero and still occupies a position.
    std::size_t digit = IsDigit(ch) ? ch - '0' : 0;
    std::size_t position = length - 1 - i;
    // Units beyond the ten millions are not in the table: such a digit gets none.
    std::string unit = position * 4 < CapitalUnits().size()
                           ? platform::Trim(CapitalUnits().substr(position * 4, 4))
                           : std::string();
    result += " " + CapitalDigits().substr(digit * 2, 2) + " " + unit;
  }
  return result;
}

// ---- Header block ----

std::string InvoiceCheckCode(const std::string& invoiceNo) {
  static const int kWeights[8] = {1, 2, 3, 4, 5, 7, 8, 9};
  // Filling with zeros keeps the reads at positions 2 to 9 in range for a short or empty number;
  // an empty one gives "00".
  const std::string filled = (invoiceNo + "0000000000").substr(0, 10);
  // The two leading characters are skipped. For AB12345678 the products are 1 + 4 + 9 + 16 + 25 +
  // 42 + 56 + 72 = 225, and 22.5 rounds half to even, giving "22". A sum of 57 gives "05".
  int sum = 0;
  for (int i = 0; i < 8; ++i) {
    char ch = filled[i + 2];
    sum += (IsDigit(ch) ? ch - '0' : 0) * kWeights[i];
  }
  // Below 100 the tenth is truncated behind a leading zero, from 100 on it is rounded.
  if (sum >= 100) return WholeNumberText(RoundHalfEven(sum / 10.0));
  return "0" + std::to_string(sum / 10);
}

// Call it once per page, because each call advances PageNo.
std::string ReceiptHeader(const ReprintContext& context) {
  const PrintTexts& t = Texts();
  const db::TClientDataSet& main = context.CDS_Main;
  ++PageNo;
  std::string text = Line("") + Line("");
  text += Line(std::string(30, ' ') + t.PageLabel + TwoDigits(PageNo) + "/" + TwoDigits(PageCount));
  text += Line(t.DateLabel + Field(main, "Sal_date") + "  " + Field(main, "Sal_time") +
               t.TerminalLabel + Field(main, "Sal_No") + "(" + Field(main, "Man_Code") + ")");
  // Taken from the current item row, so a continued page carries the invoice number of the first
  // item printed on it.
  InvoiceNo = Field(context.CDS_Mast, "Co_Name");
  text += Line(t.InvoiceLabel + InvoiceNo + t.CheckCodeLabel + InvoiceCheckCode(InvoiceNo) +
               t.BusinessNumberLabel + FixedWidth(Field(main, "Co_No"), 10));
  // The discount shares the 14 bytes of the buyer field with the customer number and is cut first
  // when both do not fit.
  std::string memberDiscount;
  std::string huPer = Field(main, "Hu_Per");
  if (WholeNumberValue(huPer) != 0) memberDiscount = "(" + huPer + t.DiscountSuffix;
  text += Line(t.BuyerLabel + FixedWidth(Field(main, "Cst_No") + memberDiscount, 14) +
               t.AddressAndReprintMark);
  text += Line("");
  text += Line(t.ColumnTitles);
  return text;
}

// ---- Item lines ----

std::string ReceiptItemRemarks(const ReprintContext& context) {
  const PrintTexts& t = Texts();
  const db::TClientDataSet& mast = context.CDS_Mast;
  std::string remarks;
  // The tail is a callable so that its field is read only when the remark is really added.
  auto addWhenNotZero = [&](const char* field, const std::string& label, auto&& tail) {
    std::string value = Field(mast, field);
    if (WholeNumberValue(value) != 0) remarks += label + value + tail();
  };
  auto nothing = [] { return std::string(); };
  addWhenNotZero("TTT_Amt_N", t.RemarkDiscount, nothing);
  addWhenNotZero("TTT_Amt", t.RemarkAllowance, nothing);
  addWhenNotZero("Dis_Amt", t.RemarkDeduction, [&] {
    return t.RemarkDeductionPercentOpen + Field(mast, "Dis_Per") + t.RemarkDeductionPercentClose;
  });
  addWhenNotZero("Rdd_Price", t.RemarkPrinted, nothing);
  return remarks;
}

std::string ReceiptItemLines(const ReprintContext& context) {
  const PrintTexts& t = Texts();
  const db::TClientDataSet& mast = context.CDS_Mast;
  // The columns add up to 19 + 4 + 6 + 6 = 35 bytes, with the tax letter as the 36th. The optional
  // marks and remarks follow it, so their varying length moves no column.
  std::string codeLine = FixedWidth(Field(mast, "V_code") + Field(mast, "TEMPPRODID"), 19);
  codeLine += RightAligned(Field(mast, "Org_Qty"), 4);
  const double price = DecimalValueOrZero(Field(mast, "Org_price"));
  codeLine += RightAligned(WholeNumberText(RoundHalfEven(price)), 6);
  codeLine += RightAligned(Field(mast, "Amt"), 6);
  codeLine += Field(mast, "Tax_Kind") == t.Taxable ? "T" : "N";
  if (Field(mast, "POINT_YN") == "N") codeLine += "a";
  if (Field(mast, "Sal_Code") == t.ReturnCode) codeLine += t.ReturnCode;
  codeLine += ReceiptItemRemarks(context);

  std::string name = Field(mast, "bat_Name");
  if (name.empty()) name = Field(mast, "Pdc_Name");
  // Exactly two lines per item, which ReceiptDocument relies on when it adds 2 to LineCount.
  return Line(codeLine) + Line(FixedWidth("  " + name, 36));
}

// Stars stand where the last page has its amounts. With the dashes and the continuation notice
// before it, this makes eight lines, as many as the totals block, and the starred lines match
// untaxed amount, tax, net total and capitals.
std::string ContinuedPageTrailer() {
  return Line("") + Stars(32, 11) + Line("") + Stars(32, 11) + Stars(32, 11) + Stars(11, 21) +
         FormFeed;
}

// ---- Totals block ----

void AddPayEntry(const std::string& entry) {
  // An empty text marks a free slot, so the slots must be cleared before a new sale. From the
  // fourth entry on, the newest replaces PayEntry3.
  if (PayEntry1.empty())
    PayEntry1 = entry;
  else if (PayEntry2.empty())
    PayEntry2 = entry;
  else
    PayEntry3 = entry;
}

namespace {

struct SaleAmounts {
  std::string SalAmt, Change, Cash, PointCash, DisCount, DisTTT, ICashGive, Visa, DisRol, Give,
      PdcShet, VisaNo, CstNo;
};

SaleAmounts ReadSaleAmounts(const db::TClientDataSet& main) {
  // Filled by position: the order here must match the order of the members in SaleAmounts.
  return {Field(main, "Sal_Amt"),    Field(main, "Change"),   Field(main, "Cash"),
          Field(main, "POINT_CASH"), Field(main, "DisCount"), Field(main, "Dis_TTT"),
          Field(main, "iCash_Give"), Field(main, "Visa"),     Field(main, "DisRol"),
          Field(main, "Give"),       Field(main, "PdcShet"),  Field(main, "Visa_NO"),
          Field(main, "Cst_No")};
}

// The net total right-aligned in 8: the sale amount as stored, or, when a deduction applies,
// the sale amount less the deductions, rounded.
std::string NetTotalText(const SaleAmounts& sale) {
  const long long deductions[] = {WholeNumberValue(sale.DisCount),  WholeNumberValue(sale.DisTTT),
                                  WholeNumberValue(sale.Give),      WholeNumberValue(sale.DisRol),
                                  WholeNumberValue(sale.PointCash), WholeNumberValue(sale.PdcShet)};
  // Tested one by one rather than by their sum, so deductions that cancel out still take the
  // computed path.
  bool deducted = false;
  for (long long deduction : deductions) deducted = deducted || deduction != 0;
  if (!deducted) return RightAligned(sale.SalAmt, kAmountWidth);
  double net = 0;
  if (!DecimalValue(sale.SalAmt, net))
    throw EConvertError("'" + sale.SalAmt + "' is not a valid floating point value");
  // A sale of 1000 with deductions of 50 and 100 gives 850, padded to eight bytes.
  for (long long deduction : deductions) net -= deduction;
  return RightAligned(WholeNumberText(RoundHalfEven(net)), kAmountWidth);
}

void ChoosePayEntries(const SaleAmounts& sale) {
  const PrintTexts& t = Texts();
  // The order decides which slot a payment gets. Pointers avoid copying the texts; both the labels
  // and the sale outlive the loop.
  const std::pair<const std::string*, const std::string*> payments[] = {
      {&t.CashLabel, &sale.Cash},           {&t.PointCashLabel, &sale.PointCash},
      {&t.DiscountLabel, &sale.DisCount},   {&t.AllowanceLabel, &sale.DisTTT},
      {&t.CashGiftLabel, &sale.ICashGive},  {&t.CardLabel, &sale.Visa},
      {&t.CouponLabel, &sale.DisRol},       {&t.GiftLabel, &sale.Give},
      {&t.GoodsVoucherLabel, &sale.PdcShet}};
  PayEntry1.clear();
  PayEntry2.clear();
  PayEntry3.clear();
  for (const auto& [label, amount] : payments)
    if (WholeNumberValue(*amount) > 0) AddPayEntry(*label + RightAligned(*amount, kAmountWidth));
}

}  // namespace

std::string ReceiptTotals(const ReprintContext& context) {
  const PrintTexts& t = Texts();
  // Blank lines fill the item area so that the totals start at the same height. After two items
  // LineCount is 4 and eight lines are added; a full area gets none. The loop leaves LineCount
  // past the limit, so this block runs once per document.
  std::string text;
  while (++LineCount <= kItemAreaLines) text += Line("");

  const SaleAmounts sale = ReadSaleAmounts(context.CDS_Main);
  const std::string net = NetTotalText(sale);
  ChoosePayEntries(sale);
  const std::string change = t.ChangeLabel + RightAligned(sale.Change, kAmountWidth);

  // The net total includes 5 % tax. Both parts come from the unrounded quotient: 100 gives 95.238,
  // printed as 95, and a tax of 4.76, printed as 5.
  const double beforeTax = WholeNumberValue(net) / 1.05;
  const std::string untaxed = RightAligned(WholeNumberText(RoundHalfEven(beforeTax)), kAmountWidth);
  const std::string tax =
      RightAligned(WholeNumberText(RoundHalfEven(beforeTax * 0.05)), kAmountWidth);

  // Shows at most the last four characters of the card number; a shorter one is shown whole.
  std::string cardNote;
  if (!sale.VisaNo.empty())
    cardNote = t.CardNumberLabel + sale.VisaNo.substr(sale.VisaNo.size() -
                                                      std::min<std::size_t>(4, sale.VisaNo.size()));
  std::string pointsNote;
  SalePoints = DecimalValueOrZero(context.EdIPointText);
  if (SalePoints > 0 && !sale.CstNo.empty())
    pointsNote = t.PointsOpen + platform::FloatText(SalePoints) + t.PointsClose;

  const std::string amountIndent(32, ' ');
  text += Line(t.CountOpen + TwoDigits(ItemCount) + t.CountClose + cardNote + pointsNote);
  text += Line(PayEntry3 + "   " + PayEntry2);
  text += Line("   " + PayEntry1 + "   " + change);
  text += Line(amountIndent + untaxed);
  text += Line("");
  text += Line(amountIndent + tax);
  // 8 + 1 + 23 puts the net total at column 32, below the untaxed amount and the tax.
  text += Line(std::string(8, ' ') + "V" + std::string(23, ' ') + net);
  text += Line(std::string(11, ' ') + CapitalAmountText(net));
  return text + FormFeed;
}

// ---- The driver ----

std::string ReceiptDocument(ReprintContext& context) {
  db::TClientDataSet& mast = context.CDS_Mast;
  ResetReceiptState(mast.RecordCount());
  mast.First();
  std::string document = ReceiptHeader(context);
  for (; !mast.Eof(); mast.Next()) {
    // Checked before an item is added, so a sale that exactly fills the page gets no empty one
    // after it; the seventh item opens page two. Without "Y" in Co_Code the items run on with no
    // break.
    if (LineCount >= kItemAreaLines && Field(context.CDS_Main, "Co_Code") == "Y") {
      document += Line(std::string(kReceiptWidth, '-')) + Line(Texts().ContinuedOnNextPage) +
                  ContinuedPageTrailer() + ReceiptHeader(context);
      LineCount = 0;
    }
    document += ReceiptItemLines(context);
    LineCount += 2;
    ++ItemCount;
  }
  // A sale without item rows yields the header alone, with no totals and no form feed.
  if (ItemCount > 0) document += ReceiptTotals(context);
  return document;
}

void ReprintReceipt(ReprintContext& context) {
  const std::string document = ReceiptDocument(context);
  RawPrint(context.PrinterName, kDocumentName, document, context.Spooler);
  // The callback may be unset, and calling an empty std::function would throw after the receipt
  // was already printed.
  if (context.AppendToMemo3) context.AppendToMemo3(document);
}

}  // namespace print
