#pragma once
// A table as an Excel workbook (.xlsx) of one sheet, written with libxlsxwriter: the titles a
// bold first row that stays in view when the rows scroll, each column wide enough for its
// widest text. A cell marked as a number is a number cell; every other cell is a text cell
// holding its text exactly (leading zeros kept; a text beginning with = is a text, never a
// formula; nothing is added in front of it).
#include <string>
#include <vector>

#include "platform/CsvWriter.h"

namespace platform {

// Writes the workbook at `path` (replaced once the new one is whole). A number cell whose text
// is empty is left blank; one whose text is not a plain decimal number is written as text.
// Returns the empty text, or why the file could not be written.
std::string WriteXlsx(const std::string& path, const std::string& sheetName,
                      const std::vector<std::string>& titles,
                      const std::vector<std::vector<CsvCell>>& rows);

}  // namespace platform
