/*
 * Puts terminals into the central sample database and sales into the terminal one, with
 * parameterised SQL through FirebirdFixture. AddSale writes one hand-made sale in a statement per
 * row, while AddDayOfSales sends one block whose loops run on the server, so large amounts of data
 * need no round trip per row. Each sale is a LOC_MAIN header with LOC_MAST lines, tied by SAL_DATE
 * and SAL_NO.
 */
#include "tests/support/SearchFixture.h"

#include "db/SaleNumber.h"

namespace testing_support {
namespace {

// An absent value is bound as SQL null, which stays distinct from an empty text.
db::TParam OptionalText(const char* name, const std::optional<std::string>& value) {
  if (value) return {name, *value};
  return {name, db::SqlNull{}};
}

}  // namespace

// MATCHING makes a second call for the same terminal replace its address, so a test can change a
// terminal that already exists.
void AddTerminal(FirebirdFixture& databases, const std::string& mchNo,
                 const std::optional<std::string>& address) {
  databases.Execute(SampleDb::Central,
                    "UPDATE OR INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES (:MCH_NO, :MCH_IP)"
                    " MATCHING (MCH_NO)",
                    {{"MCH_NO", mchNo}, OptionalText("MCH_IP", address)});
}

// MCH_NO is taken from the sale number itself, so header and number cannot name different
// terminals. Without invoices only the header is written.
void AddSale(FirebirdFixture& databases, const SearchSale& sale) {
  databases.Execute(SampleDb::Terminal,
                    "INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO, CO_NO, SAL_TIME, SAL_AMT,"
                    " INV3_SW, IC_CARD, TRN_CODE) VALUES (:SAL_DATE, :SAL_NO, :MCH_NO, :CO_NO,"
                    " '12:00:00', :SAL_AMT, '7', :IC_CARD, '')",
                    {{"SAL_DATE", sale.SalDate},
                     {"SAL_NO", sale.SalNo},
                     {"MCH_NO", db::SplitSalNo(sale.SalNo).Terminal},
                     OptionalText("CO_NO", sale.CoNo),
                     {"SAL_AMT", sale.Amount},
                     OptionalText("IC_CARD", sale.IcCard)});
  // Counted up before use, so lines are numbered from 1; a double because numeric parameters are
  // passed as such.
  double line = 0;
  for (const std::string& invoice : sale.Invoices)
    databases.Execute(SampleDb::Terminal,
                      "INSERT INTO LOC_MAST (SAL_DATE, SAL_NO, SAL_SEQ, PDC_NO, CO_NAME)"
                      " VALUES (:SAL_DATE, :SAL_NO, :SAL_SEQ, '4710000000011', :CO_NAME)",
                      {{"SAL_DATE", sale.SalDate},
                       {"SAL_NO", sale.SalNo},
                       {"SAL_SEQ", ++line},
                       {"CO_NAME", invoice}});
}

// Terminal 12 with sale 3 gives M '0012', K '001200003', amount 103, card 'C001200003' and invoice
// 'IV00120003'. The invoice pads the sale number to four digits and the others to five, so
// invoices stay distinct up to 9999 sales per terminal. Both terminal bounds are included, and no
// rows come from a last terminal below the first or from zero sales. Unlike AddSale, TRN_CODE is
// 'Y' here.
void AddDayOfSales(FirebirdFixture& databases, const std::string& salDate, int firstTerminal,
                   int lastTerminal, int sales, int lines) {
  databases.Execute(
      SampleDb::Terminal,
      "EXECUTE BLOCK (D CHAR(9) = :D, T0 INTEGER = :T0, T1 INTEGER = :T1, S INTEGER = :S,"
      " L INTEGER = :L) AS"
      " DECLARE T INTEGER; DECLARE N INTEGER; DECLARE Q INTEGER; DECLARE K VARCHAR(9);"
      " DECLARE M VARCHAR(4);"
      // Variables as :"NAME" inside the block: the driver binds every :NAME.
      " BEGIN T = T0; WHILE (T <= T1) DO BEGIN"
      "   M = LPAD(T, 4, '0'); N = 1;"
      "   WHILE (N <= S) DO BEGIN"
      "     K = M || LPAD(N, 5, '0');"
      "     INSERT INTO LOC_MAIN (SAL_DATE, SAL_NO, MCH_NO, CO_NO, SAL_TIME, SAL_AMT, INV3_SW,"
      "       IC_CARD, TRN_CODE) VALUES (:\"D\", :\"K\", :\"M\", NULL, '12:00:00',"
      "       100 + :\"N\", '7', 'C' || :\"M\" || LPAD(:\"N\", 5, '0'), 'Y');"
      "     Q = 1;"
      "     WHILE (Q <= L) DO BEGIN"
      "       INSERT INTO LOC_MAST (SAL_DATE, SAL_NO, SAL_SEQ, PDC_NO, CO_NAME, AMT, POINT_YN)"
      "         VALUES (:\"D\", :\"K\", :\"Q\", '4710000000011', 'IV' || :\"M\" || LPAD(:\"N\", 4, '0'),"
      "         10, 'Y');"
      "       Q = Q + 1;"
      "     END"
      "     N = N + 1;"
      "   END"
      "   T = T + 1;"
      " END END",
      {{"D", salDate},
       {"T0", static_cast<double>(firstTerminal)},
       {"T1", static_cast<double>(lastTerminal)},
       {"S", static_cast<double>(sales)},
       {"L", static_cast<double>(lines)}});
}

}  // namespace testing_support
