/*
 * Answers spooler calls from settings a test makes beforehand and logs each call by name in Calls.
 * The print calls go through Answer, which decides between throwing, failing and succeeding; the
 * two printer queries only log and return their settings.
 */
#include "tests/support/ScriptedSpooler.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

// The call is logged before its outcome is chosen, so failed and throwing calls show up too. A
// name in both sets throws.
bool ScriptedSpooler::Answer(const std::string& call) {
  Calls.push_back(call);
  if (Throwing.count(call)) throw std::runtime_error(call + " threw");
  return Failing.count(call) == 0;
}

std::vector<std::string> ScriptedSpooler::PrinterNames() {
  Calls.push_back("PrinterNames");
  return Printers;
}

std::optional<std::string> ScriptedSpooler::DefaultPrinterName() {
  Calls.push_back("DefaultPrinterName");
  return DefaultAnswer;
}

bool ScriptedSpooler::OpenPrinter(const std::string& printerName) {
  OpenedPrinter = printerName;
  return Answer("OpenPrinter");
}

bool ScriptedSpooler::StartDocPrinter(const std::string& documentName) {
  DocumentName = documentName;
  return Answer("StartDocPrinter");
}

bool ScriptedSpooler::StartPagePrinter() { return Answer("StartPagePrinter"); }

bool ScriptedSpooler::WritePrinter(const std::string& data, std::size_t& written) {
  written = 0;
  if (!Answer("WritePrinter")) return false;
  // A short write still succeeds: with BytesTaken 3 and 10 bytes of data, written is 3 and the
  // result is true.
  written = std::min(data.size(), BytesTaken.value_or(data.size()));
  Written = data.substr(0, written);
  return true;
}

bool ScriptedSpooler::EndPagePrinter() { return Answer("EndPagePrinter"); }
bool ScriptedSpooler::EndDocPrinter() { return Answer("EndDocPrinter"); }
bool ScriptedSpooler::ClosePrinter() { return Answer("ClosePrinter"); }

std::shared_ptr<ScriptedSpooler> PrinterListSpooler(std::vector<std::string> names) {
  auto spooler = std::make_shared<ScriptedSpooler>();
  spooler->Printers = std::move(names);
  spooler->DefaultAnswer = std::nullopt;
  // These must match the names passed to Answer letter for letter, or the call would succeed.
  spooler->Failing = {"OpenPrinter",    "StartDocPrinter", "StartPagePrinter", "WritePrinter",
                      "EndPagePrinter", "EndDocPrinter",   "ClosePrinter"};
  return spooler;
}

}  // namespace testing_support
