#pragma once
// The rules of a sale that need nothing but their inputs: the business number's check digit, the
// card number as the member register keeps it, the points a sale earns and the sale's key.
#include <string>

#include "db/Catalogue.h"
#include "db/DataSet.h"

namespace desk {

// The unified business number check: eight digits whose weighted, folded digit sum divides by 5
// (the rule in force since April 2023, which accepts every number the older rule of 10 did); with
// a seventh digit 7 the sum plus one may divide instead.
bool CheckBANO(const std::string& number);

// The card number as typed, without a leading "WL" and then a leading "@" (the prefixes of the
// card readers).
std::string CleanCardNumber(std::string card);

// The sum of AMT over the item lines whose POINT_YN is "Y", the data set's position untouched.
// AMT as a variant turned into a number: a null or a text that is not one raises EVariantError.
double EarnedPoints(const db::TClientDataSet& items);

// The key of the sale typed: the date as typed, the terminal number (db::TerminalNumber) and the
// sale number joined.
db::catalogue::SaleKey SaleKeyOf(const std::string& salDate, const std::string& terminal,
                                 const std::string& saleNo);

// The sale as the query log names it: "<SAL_DATE> <SAL_NO>".
std::string SaleKeyText(const db::catalogue::SaleKey& key);

}  // namespace desk
