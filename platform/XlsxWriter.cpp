/*
 * Builds the workbook beside its target, under the name with .part added, and renames it into
 * place once it is closed without error, so a failed run leaves an existing file at the target as
 * it was. Titles and cells go into the sheet while the widest text of each column is recorded, and
 * the column widths are set from that at the end. Errors come back as text; the empty text means
 * success.
 */
#include "platform/XlsxWriter.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// A plain decimal number: digits, a leading minus and one point at most.
bool IsPlainNumber(const std::string& text) {
  // At least one digit is required, so "-" and "." are not numbers, while "5." and ".5" are.
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      digit = true;
    else if (text[i] == '.' && !point)
      point = true;
    else
      return false;
  }
  return digit;
}

// The columns a text takes in a spreadsheet: wide characters (outside Latin and the like, as
// Chinese) two, others one; counted on UTF-8.
double DisplayWidth(const std::string& utf8) {
  double width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many bytes the character has; sequences of three or four bytes count
    // as wide. "品號" is six bytes and gives 4, "A1" gives 2.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    width += length >= 3 ? 2 : 1;
    i += length;
  }
  return width;
}

// A sheet name Excel takes: at most 31 characters, none of []:*?/\.
std::string SheetName(const std::string& name) {
  std::string safe;
  std::size_t characters = 0;
  // Counts characters rather than bytes and copies each one whole, so the cut at 31 does not split
  // a UTF-8 sequence.
  for (std::size_t i = 0; i < name.size() && characters < 31; ++characters) {
    const unsigned char lead = static_cast<unsigned char>(name[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string character = name.substr(i, length);
    safe += std::strchr("[]:*?/\\", character[0]) && length == 1 ? "_" : character;
    i += length;
  }
  return safe.empty() ? "Sheet1" : safe;
}

}  // namespace

std::string WriteXlsx(const std::string& path, const std::string& sheetName,
                      const std::vector<std::string>& titles,
                      const std::vector<std::vector<CsvCell>>& rows) {
  const std::string part = path + ".part";
  // The library tells only that the file could not be made; the system says why.
  if (std::FILE* probe = std::fopen(part.c_str(), "wb"))
    std::fclose(probe);
  else
    return std::strerror(errno);
  lxw_workbook* workbook = workbook_new(part.c_str());
  if (!workbook) return std::strerror(errno ? errno : EIO);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, SheetName(sheetName).c_str());
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);

  std::vector<double> widths(titles.size(), 0);
  lxw_error failed = LXW_NO_ERROR;
  // Keeps the first error only. Writing goes on after it, because the workbook has to reach
  // workbook_close to be freed.
  auto note = [&](lxw_error error) {
    if (failed == LXW_NO_ERROR) failed = error;
  };
  for (std::size_t column = 0; column < titles.size(); ++column) {
    note(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(column), titles[column].c_str(),
                                bold));
    widths[column] = DisplayWidth(titles[column]);
  }
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const auto sheetRow = static_cast<lxw_row_t>(row + 1);
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      const CsvCell& cell = rows[row][column];
      const auto sheetColumn = static_cast<lxw_col_t>(column);
      // A row may have more cells than there are titles; the extra columns get a width too.
      if (column >= widths.size()) widths.resize(column + 1, 0);
      widths[column] = std::max(widths[column], DisplayWidth(cell.Utf8));
      if (cell.Utf8.empty()) continue;
      // A number too large for a double passes the syntax check but fails in from_chars, and is
      // then written as text.
      double number = 0;
      if (cell.IsNumber && IsPlainNumber(cell.Utf8) &&
          std::from_chars(cell.Utf8.data(), cell.Utf8.data() + cell.Utf8.size(), number).ec ==
              std::errc())
        note(worksheet_write_number(sheet, sheetRow, sheetColumn, number, nullptr));
      else
        note(worksheet_write_string(sheet, sheetRow, sheetColumn, cell.Utf8.c_str(), nullptr));
    }
  }
  // Two columns of margin are added, so a widest text of 4 gives 6; 255 is the widest column Excel
  // allows.
  for (std::size_t column = 0; column < widths.size(); ++column)
    worksheet_set_column(sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column),
                         std::min(widths[column] + 2, 255.0), nullptr);
  worksheet_freeze_panes(sheet, 1, 0);

  const lxw_error closed = workbook_close(workbook);  // frees the workbook in any case
  if (failed == LXW_NO_ERROR) failed = closed;
  if (failed != LXW_NO_ERROR) {
    std::remove(part.c_str());
    return lxw_strerror(failed);
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    // The reason is taken before the remove, which may change errno.
    const std::string reason = std::strerror(errno);
    std::remove(part.c_str());
    return reason;
  }
  return {};
}

}  // namespace platform
