/*
 * Builds the table of Big5 texts on the first call of Texts() and hands out the same constant
 * object from then on.
 */
#include "print/PrintTexts.h"

#include "platform/Big5.h"

namespace print {
namespace {

PrintTexts Build() {
  using platform::big5::FromUtf8;
  PrintTexts t;
  t.NoDefaultPrinter = FromUtf8("無預設印表機.");
  t.PrinterUnusableBefore = FromUtf8("所選擇的 \"");
  t.PrinterUnusableAfter = FromUtf8("\" 印表機無法使用.");
  t.DocumentFailedBefore = FromUtf8("列印 \"");
  t.DocumentFailedAfter = FromUtf8("\" 文件發生錯誤.");

  t.CapitalDigits = FromUtf8("零壹貳參肆伍陸柒捌玖");
  // The blanks are part of the layout: they pad each unit to four Big5 bytes. 萬 is unit 4 and
  // starts at byte 16; without the padding the units behind would shift.
  t.CapitalUnits = FromUtf8("元整拾  佰  仟  萬  拾萬百萬千萬");

  t.PageLabel = FromUtf8("    頁");
  t.DateLabel = FromUtf8("日期:");
  t.TerminalLabel = FromUtf8(" 機:");
  t.InvoiceLabel = FromUtf8("發票號碼:");
  t.CheckCodeLabel = FromUtf8(" 檢碼");
  t.BusinessNumberLabel = FromUtf8(" 統編:");
  t.BuyerLabel = FromUtf8("買受人:");
  t.DiscountSuffix = FromUtf8("折)");
  t.AddressAndReprintMark = FromUtf8("地址:   (補印1)");
  t.ColumnTitles = FromUtf8("品號/品名---------數量--單價--小計-") + FromUtf8("--註--");

  t.Taxable = FromUtf8("應稅");
  t.ReturnCode = FromUtf8("退");
  t.RemarkDiscount = FromUtf8(" 折>");
  t.RemarkAllowance = FromUtf8(" 讓");
  t.RemarkDeduction = FromUtf8(" 扣");
  t.RemarkDeductionPercentOpen = FromUtf8("( ");
  t.RemarkDeductionPercentClose = FromUtf8(" %)");
  t.RemarkPrinted = FromUtf8(" 印");
  t.ContinuedOnNextPage = FromUtf8("  (接續頁......)");

  // The labels from here to GoodsVoucherLabel take seven Big5 bytes each, blanks included: two
  // blanks, two characters and a colon here, three characters and a colon in most others.
  t.ChangeLabel = FromUtf8("  找零:");
  t.CashLabel = FromUtf8("  現金:");
  t.PointCashLabel = FromUtf8("點現金:");
  t.DiscountLabel = FromUtf8("折扣額:");
  t.AllowanceLabel = FromUtf8("折讓額:");
  t.CashGiftLabel = FromUtf8("現禮券:");
  t.CardLabel = FromUtf8("信用卡:");
  t.CouponLabel = FromUtf8("折價券:");
  t.GiftLabel = FromUtf8("禮  券:");
  t.GoodsVoucherLabel = FromUtf8("提貨單:");
  t.CardNumberLabel = FromUtf8("信用卡NO:");
  t.CountOpen = FromUtf8("(共 ");
  t.CountClose = FromUtf8(" 項 ) ");
  t.PointsOpen = FromUtf8("(本次累積:");
  t.PointsClose = ")";
  return t;
}

}  // namespace

const PrintTexts& Texts() {
  // Initialised once even when threads race for the first call; the reference stays valid until
  // static objects are destroyed at exit.
  static const PrintTexts texts = Build();
  return texts;
}

}  // namespace print
