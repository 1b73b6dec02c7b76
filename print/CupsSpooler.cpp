/*
 * Sends each job to CUPS as one raw document. The calls build on each other: OpenPrinter sets
 * dest_, StartDocPrinter needs it and sets jobId_, and the page, write and end calls refuse to
 * work without a job.
 */
#include "print/CupsSpooler.h"

#include <cups/cups.h>

namespace print {

CupsSpooler::~CupsSpooler() { ClosePrinter(); }

std::vector<std::string> CupsSpooler::PrinterNames() {
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // Instances are a user's option sets on a queue, not printers of their own.
    if (!dests[i].instance) names.emplace_back(dests[i].name);
  }
  cupsFreeDests(count, dests);
  return names;
}

std::optional<std::string> CupsSpooler::DefaultPrinterName() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  // An empty name, not nullopt: DefaultPrinterName in RawPrint then leaves the name empty and
  // OpenPrinter refuses it.
  if (!dest) return std::string();
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

bool CupsSpooler::OpenPrinter(const std::string& printerName) {
  ClosePrinter();
  // An empty name would make CUPS pick its default destination; a name is required here.
  if (printerName.empty()) return false;
  dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printerName.c_str(), nullptr);
  return dest_ != nullptr;
}

bool CupsSpooler::StartDocPrinter(const std::string& documentName) {
  if (!dest_ || jobId_) return false;
  jobId_ = cupsCreateJob(CUPS_HTTP_DEFAULT, dest_->name, documentName.c_str(), 0, nullptr);
  if (!jobId_) return false;
  lastJobId_ = jobId_;
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, dest_->name, jobId_, documentName.c_str(),
                        CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE)
    return true;
  // The job already exists in the scheduler, so it is cancelled rather than left without a
  // document.
  CancelOpenJob();
  return false;
}

// Raw data has no page calls in CUPS; this only tells whether a job is open.
bool CupsSpooler::StartPagePrinter() { return jobId_ != 0; }

bool CupsSpooler::WritePrinter(const std::string& data, std::size_t& written) {
  written = 0;
  if (!jobId_) return false;
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.data(), data.size()) != HTTP_STATUS_CONTINUE)
    return false;
  written = data.size();
  return true;
}

bool CupsSpooler::EndPagePrinter() { return jobId_ != 0; }

bool CupsSpooler::EndDocPrinter() {
  if (!jobId_) return false;
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, dest_->name) != IPP_STATUS_OK) {
    CancelOpenJob();
    return false;
  }
  // Cleared so that ClosePrinter does not cancel the job just handed over.
  jobId_ = 0;
  return true;
}

bool CupsSpooler::ClosePrinter() {
  // Must come before the destination is freed, as cancelling reads its name.
  CancelOpenJob();
  if (dest_) cupsFreeDests(1, dest_);
  dest_ = nullptr;
  return true;
}

void CupsSpooler::CancelOpenJob() {
  if (!jobId_) return;
  cupsCancelJob2(CUPS_HTTP_DEFAULT, dest_->name, jobId_, 0);
  jobId_ = 0;
}

}  // namespace print
