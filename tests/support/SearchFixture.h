#pragma once
// Terminals and sales for the search over terminals: terminals of Mch_Item with the address a
// test gives, and sales of one day in the sample terminal database, which holds the sales of
// every terminal (SAL_NO begins with the terminal number).
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FirebirdFixture.h"

namespace testing_support {

struct SearchSale {
  std::string SalNo;  // terminal number and sale number
  double Amount = 0;
  std::optional<std::string> IcCard;
  std::optional<std::string> CoNo;
  std::vector<std::string> Invoices;  // CO_NAME of one line each
  std::string SalDate = "114/05/20";
};

// A terminal of Mch_Item; std::nullopt: MCH_IP null.
void AddTerminal(FirebirdFixture& databases, const std::string& mchNo,
                 const std::optional<std::string>& address);
// The sale's header and one item line per invoice number, its TRN_CODE empty (waiting to be sent).
void AddSale(FirebirdFixture& databases, const SearchSale& sale);
// `sales` sales of `lines` lines each for every terminal numbered from `firstTerminal` to
// `lastTerminal` (4 digits), on `salDate`, made by the server in one block; sale n of terminal
// t has the card "C<t><n>", the amount 100 + n and the invoice "IV<t><n>" on each line.
void AddDayOfSales(FirebirdFixture& databases, const std::string& salDate, int firstTerminal,
                   int lastTerminal, int sales, int lines);

}  // namespace testing_support
