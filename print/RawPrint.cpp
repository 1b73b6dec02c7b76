#include "print/RawPrint.h"

#include <exception>
#include <functional>

#include "print/PrintTexts.h"

namespace print {
namespace {

ERAWPrintErrorPrinterName PrinterUnusable(const std::string& printerName) {
  const PrintTexts& t = Texts();
  return ERAWPrintErrorPrinterName(t.PrinterUnusableBefore + printerName + t.PrinterUnusableAfter);
}

// The steps after the open. A failing step leaves its error pending and the end calls still
// run; an end call that fails replaces whatever error was pending.
class PrintJob {
 public:
  PrintJob(ISpooler& spooler, const std::string& documentName)
      : spooler_(spooler), documentName_(documentName) {}

  bool Run(const std::function<bool()>& step) {
    try {
      if (step()) return true;
      const PrintTexts& t = Texts();
      failure_ = std::make_exception_ptr(
          ERAWPrintError(t.DocumentFailedBefore + documentName_ + t.DocumentFailedAfter));
    } catch (...) {
      failure_ = std::current_exception();
    }
    return false;
  }

  void Print(const std::string& data) {
    if (Run([&] { return spooler_.StartDocPrinter(documentName_); })) {
      if (Run([&] { return spooler_.StartPagePrinter(); })) {
        Run([&] {
          std::size_t written = 0;
          return spooler_.WritePrinter(data, written) && written >= data.size();
        });
        Run([&] { return spooler_.EndPagePrinter(); });
      }
      Run([&] { return spooler_.EndDocPrinter(); });
    }
    // The close's own result does not matter; only an error it throws is kept, and only
    // when nothing failed before it.
    try {
      spooler_.ClosePrinter();
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
    }
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  ISpooler& spooler_;
  const std::string& documentName_;
  std::exception_ptr failure_;
};

}  // namespace

void DefaultPrinterName(std::string& Name, ISpooler& spooler) {
  std::optional<std::string> answer = spooler.DefaultPrinterName();
  if (!answer) throw ERAWPrintErrorPrinterName(Texts().NoDefaultPrinter);
  if (!answer->empty()) Name = *answer;
}

void RawPrint(std::string PrinterName, std::string DocumentName, std::string Data,
              ISpooler& spooler) {
  if (PrinterName.empty()) DefaultPrinterName(PrinterName, spooler);
  if (!spooler.OpenPrinter(PrinterName)) throw PrinterUnusable(PrinterName);
  PrintJob(spooler, DocumentName).Print(Data);
}

}  // namespace print
