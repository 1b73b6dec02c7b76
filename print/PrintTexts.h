#pragma once
// Every literal text of the receipt and of the print job, as Big5 bytes, converted once.
#include <string>

namespace print {

struct PrintTexts {
  // Print job messages; the quoted name is put between the two halves.
  std::string NoDefaultPrinter;
  std::string PrinterUnusableBefore, PrinterUnusableAfter;
  std::string DocumentFailedBefore, DocumentFailedAfter;

  // Capital numerals: ten two-byte digits and eight four-byte position units.
  std::string CapitalDigits;
  std::string CapitalUnits;

  // Header block.
  std::string PageLabel;
  std::string DateLabel, TerminalLabel;
  std::string InvoiceLabel, CheckCodeLabel, BusinessNumberLabel;
  std::string BuyerLabel, DiscountSuffix, AddressAndReprintMark;
  std::string ColumnTitles;

  // Item lines and continued pages.
  std::string Taxable, ReturnCode;
  std::string RemarkDiscount, RemarkAllowance, RemarkDeduction, RemarkDeductionPercentOpen,
      RemarkDeductionPercentClose, RemarkPrinted;
  std::string ContinuedOnNextPage;

  // Totals block.
  std::string ChangeLabel, CashLabel, PointCashLabel, DiscountLabel, AllowanceLabel, CashGiftLabel,
      CardLabel, CouponLabel, GiftLabel, GoodsVoucherLabel;
  std::string CardNumberLabel;
  std::string CountOpen, CountClose;
  std::string PointsOpen, PointsClose;
};

const PrintTexts& Texts();

}  // namespace print
