// The receipt of a sale whose every field holds any text: the document is built, or it stops
// with the conversion error of a sale amount that is not a number.
#include "fuzz/FuzzInput.h"
#include "print/UPrn_publ.h"
#include "tests/print/ReceiptFixture.h"

namespace {

// Values for the fields in order, taken from the texts round and round.
std::vector<std::string> Values(const std::vector<std::string>& texts, std::size_t& next,
                                std::size_t count) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(texts[next++ % texts.size()]);
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte gives the number of item lines (0 to 13, up to three pages); the rest are
  // the texts of the points box and of every field, separated by NUL bytes.
  const std::size_t items = data[0] % 14;
  const std::vector<std::string> texts = fuzz::Texts(data + 1, size - 1, 64);
  std::size_t next = 1;
  const auto& headerFields = testing_support::HeaderFields();
  const auto& itemFields = testing_support::ItemFields();
  std::vector<std::vector<std::string>> itemRows;
  const std::vector<std::string> header = Values(texts, next, headerFields.size());
  for (std::size_t i = 0; i < items; ++i)
    itemRows.push_back(Values(texts, next, itemFields.size()));

  testing_support::LoadedSale sale(testing_support::MakeRowSet(headerFields, {header}),
                                   testing_support::MakeRowSet(itemFields, itemRows), texts[0]);
  try {
    const std::string document = print::ReceiptDocument(sale.Context());
    fuzz::Check(document.size() > 0, "a receipt has its header");
    fuzz::Check(items == 0 || document.back() == '\f', "the last page ends with a form feed");
  } catch (const print::EConvertError&) {
    // A sale amount that is not a number, with a deduction to take from it.
  }
  return 0;
}
