/*
 * Turns short lists of field changes into the loaded sale that the receipt tests run on. Two
 * tables give the columns of the header and item rows with type and default value, in column
 * order. Rows lays a test's changes over such a table and stores the values as Big5, the encoding
 * B and Lines give to expected text, so results compare byte for byte. LoadedSale binds both row
 * sets, a scripted spooler and a recording memo into one ReprintContext.
 */
#include "tests/print/ReceiptFixture.h"

#include <cstdio>

#include "platform/Big5.h"

namespace testing_support {
namespace {

using db::TFieldType;
using testing_support::StaticField;

// clang-format off
const std::vector<std::pair<StaticField, std::string>> kHeaderDefaults = {
    {{"SAL_DATE"}, "113/05/01"},
    {{"SAL_NO"}, "000100001"},
    {{"CO_NO"}, ""},
    {{"CO_CODE"}, "Y"},
    {{"SAL_TIME"}, "12:30:45"},
    {{"CST_NO"}, ""},
    {{"MAN_CODE"}, "M01"},
    {{"SAL_AMT", TFieldType::Float}, "0"},
    {{"DISCOUNT", TFieldType::Float}, "0"},
    {{"DIS_TTT", TFieldType::Float}, "0"},
    {{"CASH", TFieldType::Float}, "0"},
    {{"VISA", TFieldType::Float}, "0"},
    {{"DISROL", TFieldType::Float}, "0"},
    {{"GIVE", TFieldType::Float}, "0"},
    {{"PDCSHET", TFieldType::Float}, "0"},
    {{"CHANGE", TFieldType::Float}, "0"},
    {{"VISA_NO"}, ""},
    {{"ICASH_GIVE", TFieldType::Float}, "0"},
    {{"POINT_CASH", TFieldType::Float}, "0"},
    {{"HU_PER", TFieldType::Integer}, "0"},
};
// clang-format on

// clang-format off
const std::vector<std::pair<StaticField, std::string>> kItemDefaults = {
    {{"SAL_DATE"}, "113/05/01"},
    {{"SAL_NO"}, "000100001"},
    {{"PDC_NO"}, "P001"},
    {{"TEMPPRODID"}, "4710001000017"},
    {{"V_CODE"}, ""},
    {{"CO_NAME"}, "AB12345678"},
    {{"POINT_YN"}, "Y"},
    {{"AMT", TFieldType::Float}, "150"},
    {{"ORG_PRICE", TFieldType::Float}, "150"},
    {{"ORG_QTY", TFieldType::Integer}, "1"},
    {{"TAX_KIND"}, "應稅"},
    {{"SAL_CODE"}, ""},
    {{"TTT_AMT_N", TFieldType::Float}, "0"},
    {{"TTT_AMT", TFieldType::Float}, "0"},
    {{"DIS_AMT", TFieldType::Float}, "0"},
    {{"DIS_PER", TFieldType::Float}, "0"},
    {{"RDD_PRICE", TFieldType::Float}, "0"},
    {{"PDC_NAME"}, "品名"},
    {{"BAT_NAME"}, ""},
};
// clang-format on

std::vector<StaticField> Fields(const std::vector<std::pair<StaticField, std::string>>& defaults) {
  std::vector<StaticField> fields;
  for (const auto& [field, value] : defaults) fields.push_back(field);
  return fields;
}

// One row per map, so an empty list gives no rows. A name that is not in the table is passed over,
// and the column keeps its default.
db::RowSet Rows(const std::vector<std::pair<StaticField, std::string>>& defaults,
                const std::vector<FieldValues>& changes) {
  std::vector<std::vector<std::string>> rows;
  for (const FieldValues& change : changes) {
    std::vector<std::string> row;
    for (const auto& [field, value] : defaults) {
      auto given = change.find(field.Name);
      // Defaults and changes are both converted here, so callers pass UTF-8; text already in Big5
      // would be converted twice.
      row.push_back(B(given == change.end() ? value : given->second));
    }
    rows.push_back(row);
  }
  return testing_support::MakeRowSet(Fields(defaults), rows);
}

}  // namespace

std::string B(const std::string& utf8) { return platform::big5::FromUtf8(utf8); }

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its CR LF too; a form feed after it is added by the caller.
  for (const std::string& line : lines) text += B(line) + "\r\n";
  return text;
}

std::string Spaces(std::size_t count) { return std::string(count, ' '); }

db::RowSet SaleHeader(const FieldValues& changes) { return Rows(kHeaderDefaults, {changes}); }

db::RowSet SaleItems(const std::vector<FieldValues>& changes) {
  return Rows(kItemDefaults, changes);
}

const std::vector<StaticField>& HeaderFields() {
  static const std::vector<StaticField> fields = Fields(kHeaderDefaults);
  return fields;
}

const std::vector<StaticField>& ItemFields() {
  static const std::vector<StaticField> fields = Fields(kItemDefaults);
  return fields;
}

std::vector<FieldValues> NumberedItems(int count) {
  std::vector<FieldValues> items;
  for (int i = 1; i <= count; ++i) {
    // Twelve bytes hold the longest int: sign, ten digits and the closing zero.
    char number[12];
    std::snprintf(number, sizeof number, "%02d", i);
    std::string amount = std::to_string(100 + i);
    items.push_back({{"TEMPPRODID", std::string("47100010000") + number},
                     {"ORG_PRICE", amount},
                     {"AMT", amount},
                     {"PDC_NAME", std::string("商品") + number}});
  }
  return items;
}

// Spooler, Memo3 and the data sets are declared before context_, so they exist when it is built
// from them. The memo callback keeps `this`: in a copy of a LoadedSale, documents would still go
// to the first object's Memo3.
LoadedSale::LoadedSale(db::RowSet header, db::RowSet items, std::string edIPoint)
    : main_("CDS_Main", std::move(header)),
      mast_("CDS_Mast", std::move(items)),
      context_{main_.DataSet(),
               mast_.DataSet(),
               std::move(edIPoint),
               "",
               Spooler,
               [this](const std::string& document) { Memo3.push_back(document); }} {}

}  // namespace testing_support
