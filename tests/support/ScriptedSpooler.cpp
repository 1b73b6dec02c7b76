#include "tests/support/ScriptedSpooler.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

bool TScriptedSpooler::Answer(const std::string& call) {
  Calls.push_back(call);
  if (Throwing.count(call)) throw std::runtime_error(call + " threw");
  return Failing.count(call) == 0;
}

std::vector<std::string> TScriptedSpooler::PrinterNames() {
  Calls.push_back("PrinterNames");
  return Printers;
}

std::optional<std::string> TScriptedSpooler::DefaultPrinterName() {
  Calls.push_back("DefaultPrinterName");
  return DefaultAnswer;
}

bool TScriptedSpooler::OpenPrinter(const std::string& printerName) {
  OpenedPrinter = printerName;
  return Answer("OpenPrinter");
}

bool TScriptedSpooler::StartDocPrinter(const std::string& documentName) {
  DocumentName = documentName;
  return Answer("StartDocPrinter");
}

bool TScriptedSpooler::StartPagePrinter() { return Answer("StartPagePrinter"); }

bool TScriptedSpooler::WritePrinter(const std::string& data, std::size_t& written) {
  written = 0;
  if (!Answer("WritePrinter")) return false;
  written = std::min(data.size(), BytesTaken.value_or(data.size()));
  Written = data.substr(0, written);
  return true;
}

bool TScriptedSpooler::EndPagePrinter() { return Answer("EndPagePrinter"); }
bool TScriptedSpooler::EndDocPrinter() { return Answer("EndDocPrinter"); }
bool TScriptedSpooler::ClosePrinter() { return Answer("ClosePrinter"); }

}  // namespace testsupport
