#pragma once
// The terminal number and the sale number, and how the sale key's SAL_NO holds them. A terminal
// number is the number as the operator types it and as Mch_Item lists it (MCH_NO is CHAR(4): a
// terminal numbered 12 is stored as "12" and two blanks); trailing blanks are not part of it and
// nothing is filled up. SAL_NO is that number followed directly by the sale number, which is
// always five characters; a SAL_NO is split into the two by its last five characters.
#include <cstddef>
#include <string>

namespace db {

constexpr std::size_t kSaleNumberLength = 5;

// The terminal number of a text as typed or as read from MCH_NO: trailing blanks dropped.
std::string TerminalNumber(const std::string& text);

// SAL_NO of the sale `saleNo` of terminal `terminal` (its trailing blanks dropped).
std::string SalNoOf(const std::string& terminal, const std::string& saleNo);

struct SalNoParts {
  std::string Terminal;
  std::string SaleNo;
};

// SAL_NO as read (a CHAR column: trailing blanks) split by its last five characters; a text of
// five characters or fewer is all sale number.
SalNoParts SplitSalNo(const std::string& salNo);

}  // namespace db
