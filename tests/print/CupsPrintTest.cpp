// The print job through a real CUPS scheduler to a raw socket queue on 127.0.0.1, whose
// listener keeps every byte the printer would get.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "print/CupsSpooler.h"
#include "print/UPrn_publ.h"
#include "tests/print/ReceiptFixture.h"
#include "tests/support/CupsQueue.h"
#include "tests/support/RawListener.h"

namespace {

using namespace print;
using namespace testing_support;

// An upper limit for waiting, not a fixed delay: the state poll below returns as soon as the job
// has settled.
constexpr std::chrono::seconds kJobTimeout{60};

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::vector<cups_job_t> AllJobs() {
  cups_job_t* jobs = nullptr;
  // No queue name and a 0 for "my jobs" ask for the jobs of every queue and user, and the last
  // argument includes finished ones. Without it a completed or cancelled job could not be looked
  // up by its number.
  int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  // The count is -1 when the query fails; clamping it to 0 gives an empty list instead of an
  // invalid range.
  std::vector<cups_job_t> list(jobs, jobs + std::max(count, 0));
  cupsFreeJobs(count, jobs);  // the copies keep only the numbers and states used below
  return list;
}

ipp_jstate_t JobState(int jobId) {
  for (const cups_job_t& job : AllJobs())
    if (job.id == jobId) return job.state;
  // 0 is not an IPP job state; it stands for a job the scheduler does not list. It is below
  // IPP_JSTATE_STOPPED, so JobStateOnceSettled goes on polling for such a job until the deadline.
  return static_cast<ipp_jstate_t>(0);
}

// The scheduler marks a job completed a moment after its backend has sent the last byte.
ipp_jstate_t JobStateOnceSettled(int jobId) {
  const auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
  ipp_jstate_t state = JobState(jobId);
  // The states are ordered: pending, held and processing come before stopped, while cancelled,
  // aborted and completed come after it. The loop therefore also ends on a failed job, and the
  // caller must compare the state it gets.
  while (state < IPP_JSTATE_STOPPED && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = JobState(jobId);
  }
  return state;
}

class CupsPrint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartCupsScheduler()); }

  RawListener listener_;
  // Members are built in the order they are declared: the listener must have its port before the
  // queue is made to point at it, and the queue must exist before its name is copied.
  CupsQueue cupsQueue_{listener_.Port()};
  const std::string queue_ = cupsQueue_.Name();
  CupsSpooler spooler_;
};

TEST_F(CupsPrint, AWholeReceiptArrivesByteForByte) {
  LoadedSale sale(SaleHeader({{"CO_CODE", "Y"}, {"SAL_AMT", "728"}, {"CASH", "800"}}),
                  SaleItems(NumberedItems(7)), "10");
  ReprintContext context = sale.Context();
  // Takes the sale's own data and memo and swaps in only the real queue and spooler, so the text
  // in Memo3 can be compared with what the listener received.
  ReprintContext cups{context.CDS_Main, context.CDS_Mast, context.EdIPointText,
                      queue_,           spooler_,         context.AppendToMemo3};
  ReprintReceipt(cups);
  ASSERT_EQ(sale.Memo3.size(), 1u);
  ASSERT_TRUE(listener_.WaitForJobs(1, kJobTimeout));
  EXPECT_EQ(listener_.Jobs().at(0), sale.Memo3[0]);
  EXPECT_NE(sale.Memo3[0].find(B("頁02/02")), std::string::npos);
  EXPECT_EQ(JobStateOnceSettled(spooler_.LastJobId()), IPP_JSTATE_COMPLETED);
}

TEST_F(CupsPrint, ThePrinterListNamesTheQueue) {
  std::vector<std::string> names = spooler_.PrinterNames();
  EXPECT_NE(std::find(names.begin(), names.end(), queue_), names.end());
}

TEST_F(CupsPrint, AnUnknownPrinterNameGivesTheOpenMessageAndStartsNoJob) {
  const std::size_t jobsBefore = AllJobs().size();
  // Several names come close to the real queue: "../printers/" plus its name would reach it if
  // pasted into a path, and the one with a trailing blank would match if trimmed. The others hold
  // quotes, format signs and bytes that are not valid UTF-8.
  const std::string names[] = {"no_such_printer",       "quote\"d",   "with/slash",
                               "../printers/" + queue_, "with blank", queue_ + " ",
                               B("櫃台印表機"),         "%s%n",       "\xFF\x80"};
  for (const std::string& name : names) {
    try {
      RawPrint(name, "123", "data", spooler_);
      ADD_FAILURE() << "printed on '" << name << "'";
    } catch (const ERAWPrintErrorPrinterName& error) {
      EXPECT_EQ(std::string(error.what()), B("所選擇的 \"") + name + B("\" 印表機無法使用."));
    }
  }
  EXPECT_EQ(spooler_.LastJobId(), 0);
  EXPECT_EQ(AllJobs().size(), jobsBefore);
}

TEST_F(CupsPrint, AnEmptyNameGoesToTheDefaultDestination) {
  ASSERT_TRUE(cupsQueue_.MakeDefault());
  EXPECT_EQ(spooler_.DefaultPrinterName(), queue_)
      << "a default in /etc/cups/lpoptions overrides the scheduler's";
  RawPrint("", "123", "to the default\r\n\f", spooler_);
  ASSERT_TRUE(listener_.WaitForJobs(1, kJobTimeout));
  EXPECT_EQ(listener_.Jobs().at(0), "to the default\r\n\f");
}

TEST_F(CupsPrint, AQueueThatRejectsJobsGivesTheJobError) {
  // The queue still exists and can be opened, but takes no new jobs, so the failure must come up
  // as a job error and not as a printer name error.
  ASSERT_EQ(Shell("cupsreject " + queue_), 0);
  try {
    RawPrint(queue_, "123", "data", spooler_);
    ADD_FAILURE() << "printed on a rejecting queue";
  } catch (const ERAWPrintErrorPrinterName&) {
    ADD_FAILURE() << "the printer itself could be opened";
  } catch (const ERAWPrintError& error) {
    EXPECT_EQ(std::string(error.what()), B("列印 \"123\" 文件發生錯誤."));
  }
}

TEST_F(CupsPrint, ADocumentThatIsNotFinishedIsCancelledAtClose) {
  ASSERT_TRUE(spooler_.OpenPrinter(queue_));
  ASSERT_TRUE(spooler_.StartDocPrinter("123"));
  ASSERT_TRUE(spooler_.StartPagePrinter());
  std::size_t written = 0;
  ASSERT_TRUE(spooler_.WritePrinter("half a receipt", written));
  EXPECT_EQ(written, 14u);
  // Closed on purpose without ending the page or the document. The state is read once without
  // polling, so the cancellation must be in effect when ClosePrinter returns.
  spooler_.ClosePrinter();
  EXPECT_EQ(JobState(spooler_.LastJobId()), IPP_JSTATE_CANCELED);
  // Nothing should arrive, so this wait runs its full two seconds when the test passes.
  EXPECT_FALSE(listener_.WaitForJobs(1, std::chrono::seconds(2)));
}

}  // namespace
