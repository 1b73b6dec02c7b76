#include "db/SaleNumber.h"

namespace db {

std::string TerminalNumber(const std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string SalNoOf(const std::string& terminal, const std::string& saleNo) {
  return TerminalNumber(terminal) + saleNo;
}

SalNoParts SplitSalNo(const std::string& salNo) {
  const std::string key = TerminalNumber(salNo);
  const std::size_t split = key.size() > kSaleNumberLength ? key.size() - kSaleNumberLength : 0;
  return {key.substr(0, split), key.substr(split)};
}

}  // namespace db
