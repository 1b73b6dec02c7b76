#pragma once
// A loaded sale made of fixed rows, and helpers to write expected receipt text.
#include <map>
#include <string>
#include <vector>

#include "print/UPrn_publ.h"
#include "tests/support/ScriptedSpooler.h"
#include "tests/support/StaticDataSet.h"

namespace testing_support {

// Field name to value, written as UTF-8 in the tests and stored as Big5 bytes.
using FieldValues = std::map<std::string, std::string>;

// UTF-8 source text as Big5 bytes.
std::string B(const std::string& utf8);
// Each line (UTF-8) as Big5 followed by CR LF.
std::string Lines(const std::vector<std::string>& lines);
std::string Spaces(std::size_t count);

// A sale header row with everything a receipt reads; `changes` replace the defaults.
db::RowSet SaleHeader(const FieldValues& changes = {});
// Item rows; item i gets the default values and then changes[i].
db::RowSet SaleItems(const std::vector<FieldValues>& changes);
// The fields of those rows, with their types.
const std::vector<testing_support::StaticField>& HeaderFields();
const std::vector<testing_support::StaticField>& ItemFields();
// n items that differ in barcode and amount: barcode 47100010000NN, quantity 1, price and
// amount 100 + NN, invoice AB12345678, name "商品NN".
std::vector<FieldValues> NumberedItems(int count);

// The sale loaded in CDS_Main and CDS_Mast, with a scripted spooler and a memo that records
// what the reprint hands it.
class LoadedSale {
 public:
  LoadedSale(db::RowSet header, db::RowSet items, std::string edIPoint = "0");

  print::ReprintContext& Context() { return context_; }
  db::TClientDataSet& CDS_Main() { return main_.DataSet(); }
  db::TClientDataSet& CDS_Mast() { return mast_.DataSet(); }

  testing_support::ScriptedSpooler Spooler;
  std::vector<std::string> Memo3;

 private:
  testing_support::StaticDataSet main_;
  testing_support::StaticDataSet mast_;
  print::ReprintContext context_;
};

}  // namespace testing_support
