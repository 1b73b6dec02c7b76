#pragma once
// One RAW print job: the bytes go to the printer unchanged, as one document of one page written
// in a single call.
#include <stdexcept>
#include <string>

#include "print/Spooler.h"

namespace print {

// A step of the job failed after the printer was opened. The message is Big5 bytes.
class ERAWPrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No printer could be determined, or the named one cannot be opened.
class ERAWPrintErrorPrinterName : public ERAWPrintError {
 public:
  using ERAWPrintError::ERAWPrintError;
};

// Sets Name to the default printer's name; leaves it as it is when the spooler has none.
void DefaultPrinterName(std::string& Name, ISpooler& spooler);

// Prints Data on the named printer (the default printer for an empty name). Returns only when
// every byte was taken and the job was closed.
void RawPrint(std::string PrinterName, std::string DocumentName, std::string Data,
              ISpooler& spooler);

}  // namespace print
