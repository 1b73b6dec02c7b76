#pragma once
// A spooler that does what it is told: which calls fail, how many bytes a write takes, what
// the default printer query answers. It records every call in order, for the failure cases a
// real print queue cannot be made to show on demand.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "print/Spooler.h"

namespace testing_support {

class ScriptedSpooler final : public print::ISpooler {
 public:
  // What the calls answer.
  std::vector<std::string> Printers;
  std::optional<std::string> DefaultAnswer = std::string();
  // Names of the calls that report failure ("OpenPrinter", "EndPagePrinter", ...).
  std::set<std::string> Failing;
  // Names of the calls that throw std::runtime_error("<name> threw") instead of answering.
  std::set<std::string> Throwing;
  // Bytes a write takes; all of them when unset.
  std::optional<std::size_t> BytesTaken;

  // What happened: the calls in order, and the arguments they were given.
  std::vector<std::string> Calls;
  std::string OpenedPrinter;
  std::string DocumentName;
  std::string Written;

  std::vector<std::string> PrinterNames() override;
  std::optional<std::string> DefaultPrinterName() override;
  bool OpenPrinter(const std::string& printerName) override;
  bool StartDocPrinter(const std::string& documentName) override;
  bool StartPagePrinter() override;
  bool WritePrinter(const std::string& data, std::size_t& written) override;
  bool EndPagePrinter() override;
  bool EndDocPrinter() override;
  bool ClosePrinter() override;

 private:
  bool Answer(const std::string& call);
};

// A spooler that only lists the given printers: it knows no default printer and every print
// call fails.
std::shared_ptr<ScriptedSpooler> PrinterListSpooler(std::vector<std::string> names);

}  // namespace testing_support
