#include "db/ReportCatalogue.h"

#include <iterator>

namespace db::catalogue {
namespace {

std::string WithSeparator(std::string date, char separator) {
  for (char& c : date)
    if (c == '/') c = separator;
  return date;
}

// CHG_DATE is text: the period is compared as text, once for each separator a row may hold, so
// an index on CHG_DATE serves every range. The ranges of two separators overlap over the years
// between the period's ends ("2026-12-11" lies between "2025.01.01" and "2026.12.07"), so each
// range keeps only the rows written with its separator. Each table binds its own names
// (`suffix`).
std::string PeriodCondition(const std::string& column, const std::string& suffix,
                            const ChangePeriod& period, std::vector<TParam>& params) {
  std::string condition;
  for (std::size_t i = 0; i < std::size(kChangeDateSeparators); ++i) {
    const std::string from = "FROM" + std::to_string(i) + suffix;
    const std::string to = "TO" + std::to_string(i) + suffix;
    const std::string separator = "SEP" + std::to_string(i) + suffix;
    condition += (i == 0 ? "((" : " OR (") + column + " BETWEEN :" + from + " AND :" + to +
                 " AND SUBSTRING(" + column + " FROM 5 FOR 1) = :" + separator + ")";
    params.push_back({from, WithSeparator(period.From, kChangeDateSeparators[i])});
    params.push_back({to, WithSeparator(period.To, kChangeDateSeparators[i])});
    params.push_back({separator, std::string(1, kChangeDateSeparators[i])});
  }
  return condition + ")";
}

std::string NormalizedDate(const std::string& column) {
  return "CAST(REPLACE(REPLACE(" + column + ", '-', '/'), '.', '/') AS VARCHAR(10))";
}

}  // namespace

Statement CorrectionsOfPeriod(const ChangePeriod& period) {
  std::vector<TParam> params;
  std::string sql =
      "SELECT 1 AS SOURCE, " + NormalizedDate("P.CHG_DATE") +
      " AS CHG_DATE, P.SAL_DATE, P.SAL_NO, P.CST_NO, M.MEMBER_NAME, P.I_POINT,"
      " CAST(NULL AS VARCHAR(8)) AS CO_NO"
      " FROM POINT_PACK_HIST P LEFT JOIN MEMBER M ON M.MEMBER_ID = P.CST_NO WHERE " +
      PeriodCondition("P.CHG_DATE", "_P", period, params) + " UNION ALL SELECT 2, " +
      NormalizedDate("B.CHG_DATE") +
      ", B.SAL_DATE, B.SAL_NO, NULL, NULL, NULL, B.CO_NO FROM BUSNUM_PACK_HIST B WHERE ";
  sql += PeriodCondition("B.CHG_DATE", "_B", period, params) + " ORDER BY 2, 3, 4, 1";
  return {std::move(sql), std::move(params)};
}

}  // namespace db::catalogue
