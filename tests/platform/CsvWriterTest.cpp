// Fields and files of the CSV writer: quoting, plain numbers, the formula guard.
#include <gtest/gtest.h>

#include "platform/CsvWriter.h"

namespace {

using platform::CsvCell;

// The IsNumber flag lifts the guard only where the text reads as a number: -5 stays bare when
// flagged and becomes '-5 otherwise, while a flagged - or =1+1 still gets its apostrophe. The
// apostrophe sits inside the quotes, so =1,2 is written as "'=1,2".
TEST(CsvWriter, FieldsAreQuotedGuardedOrPlainAsNeeded) {
  struct Case {
    CsvCell cell;
    const char* written;
  };
  // clang-format off
  const Case cases[] = {
      {{"王小明", false},        "王小明"},
      {{"a,b", false},           "\"a,b\""},
      {{"say \"hi\"", false},    "\"say \"\"hi\"\"\""},
      {{"two\nlines", false},    "\"two\nlines\""},
      {{"=SUM(A1:A2)", false},   "'=SUM(A1:A2)"},
      {{"+886", false},          "'+886"},
      {{"-5", false},            "'-5"},
      {{"@cmd", false},          "'@cmd"},
      {{"\tx", false},           "'\tx"},
      {{"\rx", false},           "\"'\rx\""},
      {{"=1,2", false},          "\"'=1,2\""},
      {{"a=b", false},           "a=b"},
      {{"", false},              ""},
      {{"-5", true},             "-5"},
      {{"99.5", true},           "99.5"},
      {{"315", true},            "315"},
      {{"", true},               ""},
      {{"-", true},              "'-"},
      {{"=1+1", true},           "'=1+1"},
      {{"1,5", true},            "\"1,5\""},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(platform::CsvField(c.cell), c.written)
        << c.cell.Utf8 << " number " << c.cell.IsNumber;
}

// The second row has no cells yet still produces its own CRLF, hence the doubled line end. The
// -1.5 stays unguarded because its cell is flagged as a number.
TEST(CsvWriter, DocumentStartsWithTheByteOrderMarkAndEndsLinesWithCrLf) {
  EXPECT_EQ(platform::CsvDocument({"名稱", "點數"}, {{{"王, 小明", false}, {"-1.5", true}}, {}}),
            "\xEF\xBB\xBF名稱,點數\r\n\"王, 小明\",-1.5\r\n\r\n");
}

}  // namespace
