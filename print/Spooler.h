#pragma once
// The print spooler seam: the operations a RAW print job needs. Every operation reports failure
// by returning false, as the Windows spooler calls do.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace print {

class ISpooler {
 public:
  virtual ~ISpooler() = default;

  // Names of the printers the spooler knows, in its own order.
  virtual std::vector<std::string> PrinterNames() = 0;
  // The default printer's name; nullopt when the query itself fails, an empty text when there is
  // no default printer.
  virtual std::optional<std::string> DefaultPrinterName() = 0;

  virtual bool OpenPrinter(const std::string& printerName) = 0;
  // Starts a document: the name under which the job stands in the queue, no output file,
  // data type RAW.
  virtual bool StartDocPrinter(const std::string& documentName) = 0;
  virtual bool StartPagePrinter() = 0;
  // Writes the data in one call and reports in `written` how many bytes were taken.
  virtual bool WritePrinter(const std::string& data, std::size_t& written) = 0;
  virtual bool EndPagePrinter() = 0;
  virtual bool EndDocPrinter() = 0;
  virtual bool ClosePrinter() = 0;
};

}  // namespace print
