/*
 * Builds the CSV text in memory, with titles and rows taking the same path through AppendLine and
 * CsvField. CsvField decides whether a cell goes out as a number or as guarded, quoted text.
 * Nothing here checks that rows have as many cells as there are titles.
 */
#include "platform/CsvWriter.h"

#include <string_view>

namespace platform {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Accepts "-5", ".5" and "1."; rejects "", "-", "+5", "1e5" and "1,234".
bool IsPlainNumber(const std::string& text) {
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

bool StartsLikeFormula(const std::string& text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

std::string Quoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // An inner quote is doubled: a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void AppendLine(std::string& document, const std::vector<CsvCell>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) document += ',';
    document += CsvField(cells[i]);
  }
  document += "\r\n";
}

}  // namespace

std::string CsvField(const CsvCell& cell) {
  // A number skips the formula guard, so -5 stays -5, while the same characters in a text cell
  // become '-5.
  if (cell.IsNumber && (cell.Utf8.empty() || IsPlainNumber(cell.Utf8))) return cell.Utf8;
  // The apostrophe goes on before quoting, so it lands inside the quotes: =A1,B becomes "'=A1,B".
  return Quoted(StartsLikeFormula(cell.Utf8) ? "'" + cell.Utf8 : cell.Utf8);
}

std::string CsvDocument(const std::vector<std::string>& titles,
                        const std::vector<std::vector<CsvCell>>& rows) {
  std::string document = kByteOrderMark;
  std::vector<CsvCell> titleCells;
  for (const std::string& title : titles) titleCells.push_back({title, false});
  AppendLine(document, titleCells);
  for (const std::vector<CsvCell>& row : rows) AppendLine(document, row);
  return document;
}

}  // namespace platform
