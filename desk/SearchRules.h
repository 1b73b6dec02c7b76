#pragma once
// The rules of a search over many terminals, without the search itself: which terminals a
// selection as typed covers, and what a sale must hold to be found by a search text.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/Sql.h"

namespace desk {

// A terminal selection that cannot be read: the item as typed and what is wrong with it.
class SelectionError : public std::invalid_argument {
 public:
  enum Problem { NotANumberOrRange, EndsBeforeItBegins };
  SelectionError(Problem problem, std::string item);
  Problem What() const { return problem_; }
  const std::string& Item() const { return item_; }

 private:
  Problem problem_;
  std::string item_;
};

// Which terminals a search covers, as typed: empty for all of them, a range "0001-0020", a list
// "0001,0003", or a list of numbers and ranges ("0001-0005,0009"); blanks around items ignored.
// Terminal numbers (db::TerminalNumber: "12" is terminal 12, nothing filled up) compare as texts.
class TerminalSelection {
 public:
  // Throws SelectionError for an empty item, a range without both ends or with its end before
  // its beginning.
  static TerminalSelection Parse(const std::string& text);
  // `mchNo` as typed or as MCH_NO holds it (trailing blanks are not part of it).
  bool Includes(const std::string& mchNo) const;

 private:
  std::vector<std::pair<std::string, std::string>> ranges_;  // none: every terminal
};

// What a sale must hold to be found. The sale number (after the terminal number), the card
// IC_CARD, the business number CO_NO or an invoice number of a line equal to the text or
// starting with it, trailing blanks of the columns ignored and letters without regard to case
// (only whole one-byte characters: bytes inside a Big5 character are compared as they are); or,
// when the text is a number, the amount SAL_AMT equal to it. An empty text finds every sale.
class SearchText {
 public:
  // The text as typed (Big5 bytes); its trailing blanks are dropped.
  explicit SearchText(std::string typed);

  const std::string& Text() const { return text_; }
  const std::optional<double>& Amount() const { return amount_; }
  bool Empty() const { return text_.empty(); }

  // The statement of the day on one terminal: every sale, or the ones the text may find.
  db::Statement DayStatement(const std::string& salDate, const std::string& mchNo) const;
  // Whether a row of that statement (SAL_NO, SAL_TIME, SAL_AMT, IC_CARD, CO_NO, INV3_SW,
  // INVOICES, TRN_CODE) is found by the text, on terminal `mchNo`.
  bool Matches(const std::string& mchNo, const std::vector<db::Cell>& sale) const;

 private:
  std::string text_;
  std::optional<double> amount_;
};

// Letters a to z raised to A to Z where they stand as characters of their own; both bytes of a
// Big5 character are kept as they are.
std::string RaiseLetters(const std::string& big5);

}  // namespace desk
