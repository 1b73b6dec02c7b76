#pragma once
// A table as a CSV file a spreadsheet opens as it is: UTF-8 with a byte-order mark, fields
// quoted as RFC 4180 says, lines ended by CR LF.
//
// Numbers are written plainly, so the spreadsheet reads them as numbers. A text that begins with
// a character a spreadsheet takes for the start of a formula (=, +, -, @, a tab or a carriage
// return) is written with a leading ', so it is shown as the text it is and never run.
#include <string>
#include <vector>

namespace platform {

struct CsvCell {
  std::string Utf8;
  bool IsNumber = false;  // a plain decimal number (a cell that is not one is written as text)
};

// One field as written.
std::string CsvField(const CsvCell& cell);

// The whole file: the byte-order mark, the titles (texts), then each row.
std::string CsvDocument(const std::vector<std::string>& titles,
                        const std::vector<std::vector<CsvCell>>& rows);

}  // namespace platform
