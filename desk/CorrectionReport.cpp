/*
 * Turns the history rows read for a period into a report: the list of corrections, a summary for
 * each member and one for each business number. GatherCorrections first converts the rows one for
 * one, then both summaries are built from that list, so row and correction share an index. The
 * summaries number their owners in order of first appearance, count distinct sales through
 * CountSales, and are sorted only afterwards. The period functions work on YYYY/MM/DD texts and
 * need no database.
 */
#include "desk/CorrectionReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "db/SaleNumber.h"
#include "platform/TextForms.h"

namespace desk {
namespace {

// Columns of CorrectionsOfPeriod.
enum ReportColumn { kSource, kChgDate, kSalDate, kSalNo, kCstNo, kMemberName, kIPoint, kCoNo };

// A Gregorian date YYYY/MM/DD of the calendar, or nothing.
std::optional<std::chrono::year_month_day> ParseDate(const std::string& text) {
  // The shape and the digits are checked before any conversion, so std::stoi can neither throw nor
  // accept a sign or a blank.
  if (text.size() != 10 || text[4] != '/' || text[7] != '/') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const std::chrono::year_month_day date{
      std::chrono::year(std::stoi(text.substr(0, 4))),
      std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
      std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
  // The digits alone let impossible days through: 2023/02/29 is rejected here, while 2024/02/29
  // passes.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Zero padding gives the same ten-character form that ParseDate accepts.
std::string DateText(std::chrono::year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Reads the columns by position without a bounds check, so the row must hold all eight of
// ReportColumn. A source other than "1" counts as a business number correction.
ReportCorrection CorrectionOfRow(const std::vector<db::Cell>& row) {
  db::SalNoParts key = db::SplitSalNo(row[kSalNo].Text);
  return {row[kChgDate].Text,
          row[kSalDate].Text,
          std::move(key.Terminal),
          std::move(key.SaleNo),
          row[kSource].Text == "1" ? CorrectionKind::Member : CorrectionKind::BusinessNumber,
          row[kCstNo].Text,
          row[kMemberName].Text,
          row[kCoNo].Text,
          row[kIPoint].Text};
}

// Counts the distinct sales among (owner, sale) pairs; `rowsOfSale` is told the owner and the
// number of rows of each distinct sale.
template <typename RowsOfSale>
void CountSales(std::vector<std::pair<std::size_t, std::string>>& ownerSales,
                RowsOfSale&& rowsOfSale) {
  // Sorting brings equal pairs together, so each run is one sale of one owner. The pairs (0,A),
  // (0,A), (1,A) give the calls (0, 2) and (1, 1).
  std::sort(ownerSales.begin(), ownerSales.end());
  for (std::size_t i = 0; i < ownerSales.size();) {
    std::size_t end = i + 1;
    while (end < ownerSales.size() && ownerSales[end] == ownerSales[i]) ++end;
    rowsOfSale(ownerSales[i].first, static_cast<int>(end - i));
    i = end;
  }
}

// `corrections` must have been made from `rows` in the same order, because the points are taken
// from the row at the correction's index.
void GatherMembers(const std::vector<ReportCorrection>& corrections, const db::RowSet& rows,
                   int memberLimit, std::vector<MemberSummary>& members) {
  std::unordered_map<std::string, std::size_t> indexOf;
  std::vector<std::pair<std::size_t, std::string>> memberSales;
  for (std::size_t r = 0; r < corrections.size(); ++r) {
    const ReportCorrection& c = corrections[r];
    if (c.Kind != CorrectionKind::Member) continue;
    // The map holds positions, not pointers, since `members` may reallocate while it grows. The
    // name shown is that of the member's first row.
    const auto [it, added] = indexOf.try_emplace(c.CstNo, members.size());
    if (added) members.push_back({c.CstNo, c.MemberName, 0, 0, c.ChgDate, c.ChgDate, 0, false});
    MemberSummary& member = members[it->second];
    member.Points += rows.Rows[r][kIPoint].Number;
    // The dates are compared as text, which follows time as long as they are written year first
    // with fixed widths.
    member.FirstChange = std::min(member.FirstChange, c.ChgDate);
    member.LastChange = std::max(member.LastChange, c.ChgDate);
    ++member.HistoryRows;
    memberSales.emplace_back(it->second, c.SalDate + c.Terminal + c.SaleNo);
  }
  // More than one history row for the same member and sale marks the member, whatever the limit.
  CountSales(memberSales, [&](std::size_t member, int saleRows) {
    ++members[member].Sales;
    if (saleRows > 1) members[member].Marked = true;
  });
  // Runs after the counting, when Sales is complete. With a limit of 3, a member with 3 sales
  // stays unmarked and one with 4 is marked.
  for (MemberSummary& member : members)
    if (member.Sales > memberLimit) member.Marked = true;
  // Must come last, as the positions collected above no longer fit once the members move. A marked
  // member with 2 sales stands before an unmarked one with 5; CstNo settles ties.
  std::sort(members.begin(), members.end(), [](const MemberSummary& a, const MemberSummary& b) {
    return std::tuple(!a.Marked, -a.Sales, -a.HistoryRows, a.CstNo) <
           std::tuple(!b.Marked, -b.Sales, -b.HistoryRows, b.CstNo);
  });
}

void GatherBusinessNumbers(const std::vector<ReportCorrection>& corrections,
                           std::vector<BusinessNumberSummary>& numbers) {
  std::unordered_map<std::string, std::size_t> indexOf;
  std::vector<std::pair<std::size_t, std::string>> numberSales;
  for (const ReportCorrection& c : corrections) {
    // An invoice correction of a sale without a business number leaves CO_NO empty.
    if (c.Kind != CorrectionKind::BusinessNumber || platform::Trim(c.CoNo).empty()) continue;
    const auto [it, added] = indexOf.try_emplace(c.CoNo, numbers.size());
    if (added) numbers.push_back({c.CoNo, 0});
    numberSales.emplace_back(it->second, c.SalDate + c.Terminal + c.SaleNo);
  }
  CountSales(numberSales, [&](std::size_t number, int) { ++numbers[number].Sales; });
  std::sort(numbers.begin(), numbers.end(),
            [](const BusinessNumberSummary& a, const BusinessNumberSummary& b) {
              return std::tuple(-a.Sales, a.CoNo) < std::tuple(-b.Sales, b.CoNo);
            });
}

}  // namespace

PeriodProblem CheckPeriod(const std::string& from, const std::string& to,
                          db::catalogue::ChangePeriod& period) {
  const std::string first = platform::Trim(from);
  const std::string last = platform::Trim(to);
  if (first.empty() || last.empty()) return PeriodProblem::Empty;
  // Both dates are parsed before either is judged, and `period` stays untouched unless every check
  // passes. Equal dates are a valid period of one day.
  const auto firstDate = ParseDate(first);
  const auto lastDate = ParseDate(last);
  if (!firstDate || !lastDate) return PeriodProblem::NotADate;
  if (*lastDate < *firstDate) return PeriodProblem::WrongWayRound;
  period = {first, last};
  return PeriodProblem::None;
}

db::catalogue::ChangePeriod LastSevenDays(const std::string& today) {
  const auto date = ParseDate(today);
  if (!date) return {today, today};
  // Both ends count, hence 6 days back: 2024/03/03 gives 2024/02/26. Going through sys_days
  // carries the subtraction across the ends of months and years.
  return {DateText(std::chrono::sys_days(*date) - std::chrono::days(6)), today};
}

CorrectionReport GatherCorrections(const db::RowSet& rows, int memberLimit) {
  CorrectionReport report;
  report.Corrections.reserve(rows.Rows.size());
  for (const std::vector<db::Cell>& row : rows.Rows)
    report.Corrections.push_back(CorrectionOfRow(row));
  GatherMembers(report.Corrections, rows, memberLimit, report.Members);
  GatherBusinessNumbers(report.Corrections, report.BusinessNumbers);
  return report;
}

}  // namespace desk
