#pragma once
// The receipt reprint unit: lays the loaded sale out as fixed-width receipt text for a
// dot-matrix printer, page by page, and prints it as one RAW job.
//
// Every text is Big5 bytes and every width counts bytes: a Chinese character takes two.
#include <functional>
#include <stdexcept>
#include <string>

#include "db/DataSet.h"
#include "print/RawPrint.h"
#include "print/Spooler.h"

namespace print {

// What the reprint reads from the window and where it puts its result.
struct ReprintContext {
  db::TClientDataSet& CDS_Main;  // the sale header, one row
  db::TClientDataSet& CDS_Mast;  // the item lines
  std::string EdIPointText;      // the sale's points as the window shows them
  std::string PrinterName;       // the chosen printer; empty for the default printer
  ISpooler& Spooler;
  // Adds the printed document to the window's hidden memo.
  std::function<void(const std::string& document)> AppendToMemo3;
};

// A text that must be a number is not one.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receipt state shared by the blocks; every reprint sets it afresh.
extern std::string LineEnd;   // CR LF
extern std::string FormFeed;  // 0x0C
extern int LineCount;         // lines in the current page's item area
extern int PageNo;
extern int PageCount;
extern int ItemCount;
extern std::string InvoiceNo;
extern double SalePoints;
extern std::string PayEntry1, PayEntry2, PayEntry3;

// Sets the state as a reprint of itemRows item lines starts.
void ResetReceiptState(int itemRows);

// Text forms.
std::string RightAligned(const std::string& value, std::size_t width);
std::string FixedWidth(const std::string& value, std::size_t width);
std::string TwoDigits(long long number);
// A whole number in plain decimal with every digit written out, a minus sign when negative
// (1E19 gives 10000000000000000000; -0 gives 0). Infinity and NaN are not numbers: an
// EConvertError.
std::string WholeNumberText(double whole);

// The amount in capital numerals: a space, the digit, a space and its position's unit for
// every character of the trimmed text.
const std::string& CapitalDigits();
const std::string& CapitalUnits();
std::string CapitalAmountText(const std::string& amount);

// The two-digit check code of an invoice number.
std::string InvoiceCheckCode(const std::string& invoiceNo);

// The blocks of the receipt, each line ended by LineEnd.
std::string ReceiptHeader(const ReprintContext& context);
std::string ReceiptTotals(const ReprintContext& context);
void AddPayEntry(const std::string& entry);
std::string ReceiptItemLines(const ReprintContext& context);
std::string ReceiptItemRemarks(const ReprintContext& context);
std::string ContinuedPageTrailer();

// The whole document of the loaded sale, built page by page. Leaves CDS_Mast on its last row.
std::string ReceiptDocument(ReprintContext& context);

// Builds the whole document, prints it as the job "123" and hands it to the memo. Any error
// leaves before the job starts, or comes from the job; the memo is then left alone.
void ReprintReceipt(ReprintContext& context);

}  // namespace print
