// The rules of a search over many terminals: what a search text finds, which terminals a
// selection covers.
#include "desk/SearchRules.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using desk::SearchText;
using desk::TerminalSelection;

// The two characters differ only in their second byte, 0x61 against 0x41. Raising letters byte by
// byte would turn kWu into kYi and make a search for one find the other.
const std::string kWu = "\xA4\x61";  // 兀: its second byte is the letter a
const std::string kYi = "\xA4\x41";  // 乙: the same first byte, the letter A second

// ---- What a text finds ---------------------------------------------------------------------

db::Cell Text(const std::string& text) { return {false, text, 0}; }

// One row of the table: the text typed, the columns of one sale that vary, and whether the text
// should find it. Invoices holds all invoice numbers of the sale in one string, separated by
// commas.
struct MatchCase {
  const char* Name;
  std::string Typed;
  std::string IcCard, CoNo, Invoices;
  double Amount;
  bool Found;
};

// Sale 000100023 of terminal 0001.
std::vector<db::Cell> Sale(const MatchCase& c) {
  // An empty string in the table stands for a column without a value: it becomes a default-built
  // cell, not a cell holding an empty text.
  auto optional = [](const std::string& text) { return text.empty() ? db::Cell{} : Text(text); };
  // The cells carry no names, so their order is what tells Matches which column is which; a column
  // moved here would be searched as another. The amount lies in the number of its cell while the
  // text says something else, so an amount can be found through the number alone.
  return {Text("000100023"), Text("12:00:00"), {false, "amount", c.Amount}, optional(c.IcCard),
          optional(c.CoNo),  Text("7"),        optional(c.Invoices),        Text("")};
}

// Each text is tried against one sale, whose fields other than the one under test are mostly left
// empty, so that a match can be traced to its field. The amount stays 150 except in the negative
// case; 15 would find it if amounts were compared by prefix, and must not.
TEST(SearchTextTest, FindsByPrefixOfItsFieldsOrEqualAmountOnly) {
  // clang-format off
  const MatchCase cases[] = {
      {"empty text: every sale",           "",             "",           "",         "",                      150, true},
      {"blanks only: every sale",          "   ",          "",           "",         "",                      150, true},
      {"invoice equal",                    "AB12345678",   "",           "",         "AB12345678",            150, true},
      {"invoice prefix",                   "AB123",        "",           "",         "AB12345678",            150, true},
      {"invoice, small letters",           "ab123",        "",           "",         "AB12345678",            150, true},
      {"second invoice of the sale",       "CD9",          "",           "",         "AB12345678,CD98765432", 150, true},
      {"invoice: inside is no match",      "12345678",     "",           "",         "AB12345678",            150, false},
      {"business number prefix",           "1234",         "",           "12345675", "",                      150, true},
      {"business number: end no match",    "5675",         "",           "12345675", "",                      150, false},
      {"card, column blanks ignored",      "WL12345",      "WL12345   ", "",         "",                      150, true},
      {"card, text blanks dropped",        "wl12345  ",    "WL12345",    "",         "",                      150, true},
      {"card shorter than text",           "WL123456",     "WL12345",    "",         "",                      150, false},
      {"sale number without terminal",     "00023",        "",           "",         "",                      150, true},
      {"sale number prefix",               "0002",         "",           "",         "",                      150, true},
      {"terminal number is not searched",  "00010",        "",           "",         "",                      150, false},
      {"amount equal",                     "150",          "",           "",         "",                      150, true},
      {"amount equal, decimals",           "150.00",       "",           "",         "",                      150, true},
      {"amount negative",                  "-30",          "",           "",         "",                      -30, true},
      {"amount is never a prefix",         "15",           "",           "",         "",                      150, false},
      {"percent sign is a character",      "%",            "WL12345",    "",         "",                      150, false},
      {"percent sign found as itself",     "%A",           "%ABC",       "",         "",                      150, true},
      {"underscore is a character",        "W_",           "WL12345",    "",         "",                      150, false},
      {"quote is a character",             "O'B",          "O'BRIEN",    "",         "",                      150, true},
      {"Big5 character equal",             kWu,            kWu + "12",   "",         "",                      150, true},
      {"Big5 second byte keeps its case",  kWu,            kYi + "12",   "",         "",                      150, false},
      {"Big5 second byte, other way",      kYi,            kWu + "12",   "",         "",                      150, false},
      {"letter after Big5 without case",   kWu + "x",      kWu + "X",    "",         "",                      150, true},
  };
  // clang-format on
  for (const MatchCase& c : cases) {
    const SearchText text(c.Typed);
    // The terminal number goes in beside the cells because the sale number begins with it:
    // 000100023 is searched as 00023. So 0002 finds the sale as a prefix of 00023, while 00010,
    // which begins the full number, does not.
    EXPECT_EQ(text.Matches("0001", Sale(c)), c.Found) << c.Name;
  }
}

TEST(SearchTextTest, ANumberIsAlsoAnAmount) {
  EXPECT_EQ(SearchText("150").Amount(), 150.0);
  EXPECT_EQ(SearchText("+99.5").Amount(), 99.5);
  // Several of these are numbers to strtod, such as 1e5, inf, nan and 0x10, so the accepted form
  // is narrower: an optional sign, digits and at most one point. The whole text must fit it; 1.2.3
  // and 1 5 are not cut down to their readable start.
  for (const char* notAmount : {"", "AB1", "1.2.3", ".", "-", "1e5", "inf", "nan", "0x10", "1 5"})
    EXPECT_FALSE(SearchText(notAmount).Amount()) << notAmount;
}

TEST(SearchTextTest, RaisesOnlyLettersThatStandAlone) {
  // The walk has to step over a two-byte character as a whole. The 0x61 inside kWu is the code of
  // a small a and must stay, while the c right after it is a letter of its own and is raised.
  EXPECT_EQ(desk::RaiseLetters("ab" + kWu + "c"), "AB" + kWu + "C");
  EXPECT_EQ(desk::RaiseLetters(kYi), kYi);
}

// ---- Which terminals -----------------------------------------------------------------------

TEST(TerminalSelectionTest, CoversNumbersAndRanges) {
  // In lists terminals the selection must cover, Out those it must leave out, chosen mostly just
  // beyond the ends of a range or between listed numbers.
  struct Case {
    const char* Typed;
    std::vector<const char*> In, Out;
  };
  // The empty text covers every terminal, even one named by a letter. In 0001-0020 both ends
  // belong to the range, but 1 does not, although its value lies between them: numbers of another
  // length are not made equal by their value.
  const Case cases[] = {
      {"", {"0001", "9999", "A"}, {}},
      {"0001-0020", {"0001", "0010", "0020"}, {"0000", "0021", "1"}},
      {"0001,0003", {"0001", "0003"}, {"0002", "0004"}},
      {" 0001 - 0003 , 0009 ", {"0001", "0002", "0003", "0009"}, {"0004", "0010"}},
      {"0005", {"0005"}, {"0004", "0006"}},
  };
  for (const Case& c : cases) {
    const TerminalSelection selection = TerminalSelection::Parse(c.Typed);
    for (const char* in : c.In) EXPECT_TRUE(selection.Includes(in)) << c.Typed << " " << in;
    for (const char* out : c.Out) EXPECT_FALSE(selection.Includes(out)) << c.Typed << " " << out;
  }
  // A range needs both ends and must not run backwards; 0005-0001 is refused, not turned round. An
  // empty item between commas is an error too, although a wholly empty text means every terminal.
  for (const char* bad : {"0001-", "-0003", "0005-0001", "0001,,0002", "1-2-3", ","})
    EXPECT_THROW(TerminalSelection::Parse(bad), std::invalid_argument) << bad;
}

// A terminal number is the number as typed; MCH_NO's trailing blanks are not part of it.
TEST(TerminalSelectionTest, TakesTerminalNumbersAsTypedWithoutTheirTrailingBlanks) {
  // The column is four characters wide, so terminal 12 arrives as 12 and two blanks. The blanks
  // are left out for a single number, a list and a range alike.
  EXPECT_TRUE(TerminalSelection::Parse("12").Includes("12  "));
  EXPECT_TRUE(TerminalSelection::Parse("0001,12").Includes("12  "));
  EXPECT_TRUE(TerminalSelection::Parse("10-15").Includes("12  "));
  // Leading zeros do count, in both directions: 12 and 0012 are two different terminals.
  EXPECT_FALSE(TerminalSelection::Parse("12").Includes("0012"));
  EXPECT_FALSE(TerminalSelection::Parse("0012").Includes("12  "));
}

// What is wrong with a selection is told with the item as typed, for the window to say it in
// its own words.
TEST(TerminalSelectionTest, ABadItemIsToldWithWhatIsWrong) {
  // Only the failing item is told, not the whole text: 0001,0010- names 0010-. Blanks around the
  // item are dropped and those inside it kept, and an item missing between two commas is told as
  // an empty string.
  const std::pair<const char*, std::pair<desk::SelectionError::Problem, const char*>> cases[] = {
      {"0001,0010-", {desk::SelectionError::NotANumberOrRange, "0010-"}},
      {" 0009 - 0001 ", {desk::SelectionError::EndsBeforeItBegins, "0009 - 0001"}},
      {"0001,,0002", {desk::SelectionError::NotANumberOrRange, ""}}};
  for (const auto& [typed, told] : cases) {
    try {
      TerminalSelection::Parse(typed);
      // Reached only when Parse accepted the text. An exception of another type passes the handler
      // below and fails the test as well.
      ADD_FAILURE() << typed;
    } catch (const desk::SelectionError& error) {
      // The text 0001,,0002 is also in the list of selections expected to throw
      // std::invalid_argument, so SelectionError has to remain catchable as that type.
      EXPECT_EQ(error.What(), told.first) << typed;
      EXPECT_EQ(error.Item(), told.second) << typed;
    }
  }
}

}  // namespace
