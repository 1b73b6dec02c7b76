#pragma once
// The spooler over the local CUPS scheduler: each job is one document in the raw format, so
// the bytes reach the printer unchanged.
#include <string>

#include "print/Spooler.h"

struct cups_dest_s;

namespace print {

class CupsSpooler final : public ISpooler {
 public:
  CupsSpooler() = default;
  CupsSpooler(const CupsSpooler&) = delete;
  CupsSpooler& operator=(const CupsSpooler&) = delete;
  ~CupsSpooler() override;

  // The destinations CUPS knows; empty when it has none or the scheduler does not answer.
  std::vector<std::string> PrinterNames() override;
  // The user's default destination as CUPS resolves it; empty when there is none.
  std::optional<std::string> DefaultPrinterName() override;

  // Succeeds only for a destination CUPS knows.
  bool OpenPrinter(const std::string& printerName) override;
  // Creates the job and starts its one document in the raw format.
  bool StartDocPrinter(const std::string& documentName) override;
  bool StartPagePrinter() override;
  bool WritePrinter(const std::string& data, std::size_t& written) override;
  bool EndPagePrinter() override;
  // Finishes the document; the job then belongs to the scheduler.
  bool EndDocPrinter() override;
  // Cancels a job whose document did not finish, then lets the destination go.
  bool ClosePrinter() override;

  // The scheduler's number of the last job created; 0 before the first.
  int LastJobId() const { return lastJobId_; }

 private:
  void CancelOpenJob();

  cups_dest_s* dest_ = nullptr;
  int jobId_ = 0;  // a job created and not yet finished
  int lastJobId_ = 0;
};

}  // namespace print
