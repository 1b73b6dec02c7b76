/*
 * Reads what an operator typed and decides what it covers. A selection becomes inclusive text
 * ranges that are tested against a terminal number; a search text is kept trimmed, together with
 * the number it may also be. That pair first shapes the day's statement and then tests each row
 * that came back, so the two must agree: a sale the statement leaves out never reaches the row
 * test.
 */
#include "desk/SearchRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "db/Catalogue.h"
#include "db/SaleNumber.h"
#include "platform/Big5.h"
#include "platform/TextForms.h"

namespace desk {
namespace {

// Columns of the day's statement.
enum SaleColumn { kSalNo, kSalTime, kSalAmt, kIcCard, kCoNo, kInv3Sw, kInvoices, kTrnCode };

// A number as an operator types an amount: digits with a sign and a decimal point at most.
std::optional<double> AmountOf(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Only digits and one point may follow the sign, which keeps out "1e5", "inf" and "nan", forms
  // from_chars would accept.
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string_view::npos ||
      std::count(digits.begin(), digits.end(), '.') > 1 || digits == ".")
    return std::nullopt;
  double value = 0;
  // from_chars takes a leading minus but not a plus, so a plus is skipped; the text is not empty
  // here, as the check above returned for that.
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

// ---- Which terminals -------------------------------------------------------------------------

SelectionError::SelectionError(Problem problem, std::string item)
    : std::invalid_argument((problem == NotANumberOrRange ? "not a terminal number or range: \""
                                                          : "a range ends before it begins: \"") +
                            item + "\""),
      problem_(problem),
      item_(std::move(item)) {}

TerminalSelection TerminalSelection::Parse(const std::string& text) {
  using platform::Trim;
  TerminalSelection selection;
  if (Trim(text).empty()) return selection;
  for (const std::string& item : platform::Split(text, ',')) {
    // An item without a dash splits into one part, so front and back are the same and "0003"
    // becomes the range 0003 to 0003.
    const std::vector<std::string> ends = platform::Split(item, '-');
    const std::string first = Trim(ends.front()), last = Trim(ends.back());
    if (ends.size() > 2 || first.empty() || last.empty())
      throw SelectionError(SelectionError::NotANumberOrRange, Trim(item));
    // The ends compare as texts: "9-12" is refused because "12" sorts before "9", while "09-12" is
    // accepted.
    if (last < first) throw SelectionError(SelectionError::EndsBeforeItBegins, Trim(item));
    selection.ranges_.emplace_back(first, last);
  }
  return selection;
}

bool TerminalSelection::Includes(const std::string& mchNo) const {
  if (ranges_.empty()) return true;
  const std::string number = db::TerminalNumber(mchNo);
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const auto& range) {
    return range.first <= number && number <= range.second;
  });
}

// ---- What a sale must hold -------------------------------------------------------------------

std::string RaiseLetters(const std::string& big5) {
  std::string raised = big5;
  for (std::size_t i = 0; i < raised.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(raised[i]);
    // A Big5 second byte can have the value of a small letter; skipping it keeps the character
    // from turning into another one.
    if (platform::big5::IsLeadByte(byte))
      ++i;  // the second byte belongs to the character
    else if (byte >= 'a' && byte <= 'z')
      raised[i] = static_cast<char>(byte - 'a' + 'A');
  }
  return raised;
}

SearchText::SearchText(std::string typed) : text_(platform::TrimEnd(typed)) {
  if (!text_.empty()) amount_ = AmountOf(text_);
}

db::Statement SearchText::DayStatement(const std::string& salDate, const std::string& mchNo) const {
  if (Empty()) return db::catalogue::SalesOfDay(salDate, mchNo);
  return db::catalogue::SalesOfDayMatching(salDate, mchNo, text_, amount_);
}

bool SearchText::Matches(const std::string& mchNo, const std::vector<db::Cell>& sale) const {
  if (Empty()) return true;
  const db::Cell& amount = sale[kSalAmt];
  // A text such as "100" is tried as an amount first and, when that differs, still as the start of
  // the other fields.
  if (amount_ && !amount.IsNull && amount.Number == *amount_) return true;
  const std::string wanted = RaiseLetters(text_);
  auto startsWithText = [&](const std::string& field) {
    return RaiseLetters(field).starts_with(wanted);
  };
  const db::SalNoParts key = db::SplitSalNo(sale[kSalNo].Text);
  // The sale number counts only when the terminal part of SAL_NO is this terminal's.
  if (key.Terminal == db::TerminalNumber(mchNo) && startsWithText(key.SaleNo)) return true;
  if (startsWithText(sale[kIcCard].Text) || startsWithText(sale[kCoNo].Text)) return true;
  const db::Cell& invoices = sale[kInvoices];
  if (invoices.IsNull) return false;
  const std::vector<std::string> numbers = platform::Split(invoices.Text, ',');
  return std::any_of(numbers.begin(), numbers.end(), startsWithText);
}

}  // namespace desk
