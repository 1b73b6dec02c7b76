/*
 * Joins and splits sale keys, both through the same trimming, so column padding does not shift the
 * split.
 */
#include "db/SaleNumber.h"

#include "platform/TextForms.h"

namespace db {

std::string TerminalNumber(const std::string& text) { return platform::TrimEnd(text); }

std::string SalNoOf(const std::string& terminal, const std::string& saleNo) {
  return TerminalNumber(terminal) + saleNo;
}

SalNoParts SplitSalNo(const std::string& salNo) {
  const std::string key = TerminalNumber(salNo);
  // "1200345" splits at 2 into "12" and "00345"; for a shorter key the unsigned subtraction would
  // wrap and substr throw.
  const std::size_t split = key.size() > kSaleNumberLength ? key.size() - kSaleNumberLength : 0;
  return {key.substr(0, split), key.substr(split)};
}

}  // namespace db
