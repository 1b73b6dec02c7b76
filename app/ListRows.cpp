/*
 * Turns result rows and gathered reports into the texts of the lists, one vector per row with the
 * cells in the order of the columns shown. The functions keep no state and read cells by position,
 * so the enums have to match the column order of the statements. SalesListRows and ListedSales
 * both go through SaleOrder, which keeps row n of the one and sale n of the other the same sale.
 */
#include "app/ListRows.h"

#include <algorithm>

#include "app/WindowTexts.h"
#include "db/SaleNumber.h"
#include "platform/TextForms.h"

namespace app {
namespace {

// Columns of the day's statement.
enum SalesColumn { kSalNo, kSalTime, kSalAmt, kIcCard, kCoNo, kInv3Sw, kInvoices, kTrnCode };

// Finds the item whose first character is the stored code, so "2" gives the item beginning with 2.
// An empty or unknown code comes back as it is.
std::string InvoiceKindText(const std::string& inv3Sw) {
  for (const std::string& kind : Texts().InvoiceKinds)
    if (!inv3Sw.empty() && platform::FirstCharacter(kind) == inv3Sw) return kind;
  return inv3Sw;
}

std::string WithoutTrailingBlanks(std::string text) {
  // With nothing but blanks the search gives npos, and adding 1 wraps it to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Columns of the history statement.
namespace history {
enum Column { kSource, kChgDate, kCstNo, kIPoint, kCoNo, kChgUser, kSalDate, kSalNo };
}  // namespace history

// The rows of the day's statement in sale number order.
std::vector<std::size_t> SaleOrder(const db::RowSet& sales) {
  // Sorts positions instead of rows, so callers can read the unchanged row set in this order. The
  // numbers are taken out once beforehand and compared as text, which matches their numeric order
  // only while they have equal length. Sales with equal numbers keep the order of the statement.
  std::vector<std::string> numbers;
  numbers.reserve(sales.Rows.size());
  for (const std::vector<db::Cell>& sale : sales.Rows)
    numbers.push_back(db::SplitSalNo(sale[kSalNo].Text).SaleNo);
  std::vector<std::size_t> order(sales.Rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
  return order;
}

}  // namespace

std::vector<std::vector<std::string>> SalesListRows(const db::RowSet& sales) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(sales.Rows.size());
  for (std::size_t index : SaleOrder(sales)) {
    const std::vector<db::Cell>& sale = sales.Rows[index];
    // A null code gets no mark; a code that is present but blank, such as " ", shows the sale as
    // waiting to be sent.
    const db::Cell& trnCode = sale[kTrnCode];
    rows.push_back({db::SplitSalNo(sale[kSalNo].Text).SaleNo, sale[kSalTime].Text,
                    sale[kSalAmt].Text, sale[kIcCard].Text, sale[kCoNo].Text,
                    InvoiceKindText(sale[kInv3Sw].Text), sale[kInvoices].Text,
                    !trnCode.IsNull && WithoutTrailingBlanks(trnCode.Text).empty()
                        ? Texts().WaitingToSend
                        : std::string()});
  }
  return rows;
}

// MemberBatchPanel finds a sale by its row number, so this must keep the order of SalesListRows.
// Sorting only one of them would give a member to the wrong sale.
std::vector<desk::ListedSale> ListedSales(const std::string& salDate, const db::RowSet& sales) {
  std::vector<desk::ListedSale> listed;
  listed.reserve(sales.Rows.size());
  for (std::size_t index : SaleOrder(sales))
    listed.push_back(desk::ListedSaleOf(salDate, sales.Rows[index]));
  return listed;
}

std::vector<std::vector<std::string>> HistoryRows(const db::RowSet& history) {
  std::vector<std::vector<std::string>> rows;
  for (const std::vector<db::Cell>& row : history.Rows) {
    // A source of "1" marks a member correction; any other value is shown as a business number
    // correction.
    const bool member = row[history::kSource].Text == "1";
    rows.push_back({row[history::kChgDate].Text,
                    member ? Texts().HistoryMemberKind : Texts().HistoryBusNumKind,
                    row[history::kCstNo].Text, row[history::kIPoint].Text, row[history::kCoNo].Text,
                    row[history::kChgUser].Text, row[history::kSalDate].Text,
                    row[history::kSalNo].Text});
  }
  return rows;
}

std::vector<std::vector<std::string>> CorrectionRows(const desk::CorrectionReport& report) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(report.Corrections.size());
  for (const desk::ReportCorrection& c : report.Corrections)
    rows.push_back({c.ChgDate, c.SalDate, c.Terminal, c.SaleNo,
                    c.Kind == desk::CorrectionKind::Member ? Texts().HistoryMemberKind
                                                           : Texts().HistoryBusNumKind,
                    c.CstNo, c.MemberName, c.CoNo, c.Points});
  return rows;
}

std::vector<std::vector<std::string>> MemberRows(const desk::CorrectionReport& report) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(report.Members.size());
  // Sales and HistoryRows are whole counts, while Points can have decimals and so goes through
  // FloatText.
  for (const desk::MemberSummary& m : report.Members)
    rows.push_back({m.CstNo, m.MemberName, std::to_string(m.Sales), platform::FloatText(m.Points),
                    std::to_string(m.HistoryRows), m.FirstChange, m.LastChange,
                    m.Marked ? Texts().ReportMarked : std::string()});
  return rows;
}

std::vector<std::vector<std::string>> BusinessNumberRows(const desk::CorrectionReport& report) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(report.BusinessNumbers.size());
  for (const desk::BusinessNumberSummary& b : report.BusinessNumbers)
    rows.push_back({b.CoNo, std::to_string(b.Sales)});
  return rows;
}

}  // namespace app
