#pragma once
// The statements of the corrections report, read from the central database. Like every other
// statement, the values (here the period's dates) are bound as parameters.
#include <string>

#include "db/Sql.h"

namespace db::catalogue {

// A period of change dates, both days included, as Gregorian texts YYYY/MM/DD.
struct ChangePeriod {
  std::string From;
  std::string To;
};

// The separators a CHG_DATE may hold between its year, month and day: each workstation writes
// the date with its own date separator.
inline constexpr char kChangeDateSeparators[] = {'/', '-', '.'};

// Every history row of both tables whose CHG_DATE lies in the period, in the order of change
// date, sale date, sale number and table: SOURCE (1 member card, 2 business number or invoice),
// CHG_DATE (with '/' separators whatever the row holds), SAL_DATE, SAL_NO, CST_NO, MEMBER_NAME
// (of the MEMBER row whose MEMBER_ID equals CST_NO), I_POINT, CO_NO.
Statement CorrectionsOfPeriod(const ChangePeriod& period);

}  // namespace db::catalogue
