// The RAW print job against a scripted spooler: which calls run after each failure, in which
// order, and what leaves RawPrint.
#include <gtest/gtest.h>

#include "print/RawPrint.h"
#include "tests/print/ReceiptFixture.h"
#include "tests/support/ScriptedSpooler.h"

namespace {

using namespace print;
using testing_support::B;
using testing_support::ScriptedSpooler;

// How RawPrint ended: without an exception, with the error about the printer's name, or with the
// error about the job.
enum class Outcome { Printed, PrinterNameError, JobError };

struct FailureCase {
  const char* what;
  std::string printerName;
  // Three cases: no value makes the query for the default printer fail, an empty string means
  // there is no default, and other text is the default's name. It matters only when printerName is
  // empty.
  std::optional<std::string> defaultAnswer;
  std::set<std::string> failing;
  // How many bytes the spooler claims to have taken; no value leaves the count to the spooler, as
  // in the good job.
  std::optional<std::size_t> bytesTaken;
  std::vector<std::string> calls;
  Outcome outcome;
  std::string message;  // UTF-8
};

const std::string kData = "receipt\r\n\f";

// The table's rule is that whatever was started gets ended. A failed StartDocPrinter is followed
// by ClosePrinter alone, and a failed StartPagePrinter by EndDocPrinter and ClosePrinter. Once the
// page has started, all the end calls run, even if the write or an earlier end call fails.
TEST(RawPrint, FailureTable) {
  // The full run for a named printer. Rows with a failing write or end call expect it too, because
  // those failures do not shorten the sequence.
  const std::vector<std::string> all = {"OpenPrinter",  "StartDocPrinter", "StartPagePrinter",
                                        "WritePrinter", "EndPagePrinter",  "EndDocPrinter",
                                        "ClosePrinter"};
  const std::string jobError = "列印 \"Doc 1\" 文件發生錯誤.";
  // clang-format off
  const FailureCase cases[] = {
      {"good job", "Receipt", "", {}, {}, all, Outcome::Printed, ""},
      {"close fails, its result is ignored", "Receipt", "", {"ClosePrinter"}, {}, all, Outcome::Printed, ""},
      {"default printer", "", "FrontDesk", {}, {}, {"DefaultPrinterName", "OpenPrinter", "StartDocPrinter",
        "StartPagePrinter", "WritePrinter", "EndPagePrinter", "EndDocPrinter", "ClosePrinter"},
       Outcome::Printed, ""},
      {"default printer query fails", "", std::nullopt, {}, {}, {"DefaultPrinterName"},
       Outcome::PrinterNameError, "無預設印表機."},
      {"no default printer: the empty name is opened", "", "", {"OpenPrinter"}, {},
       {"DefaultPrinterName", "OpenPrinter"}, Outcome::PrinterNameError, "所選擇的 \"\" 印表機無法使用."},
      {"open", "Receipt", "", {"OpenPrinter"}, {}, {"OpenPrinter"}, Outcome::PrinterNameError,
       "所選擇的 \"Receipt\" 印表機無法使用."},
      {"start of document", "Receipt", "", {"StartDocPrinter"}, {},
       {"OpenPrinter", "StartDocPrinter", "ClosePrinter"}, Outcome::JobError, jobError},
      {"start of page", "Receipt", "", {"StartPagePrinter"}, {},
       {"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "EndDocPrinter", "ClosePrinter"},
       Outcome::JobError, jobError},
      {"write", "Receipt", "", {"WritePrinter"}, {}, all, Outcome::JobError, jobError},
      {"fewer bytes taken", "Receipt", "", {}, kData.size() - 1, all, Outcome::JobError, jobError},
      {"no byte taken", "Receipt", "", {}, 0, all, Outcome::JobError, jobError},
      {"end of page", "Receipt", "", {"EndPagePrinter"}, {}, all, Outcome::JobError, jobError},
      {"end of document", "Receipt", "", {"EndDocPrinter"}, {}, all, Outcome::JobError, jobError},
      {"every end call after a failed write", "Receipt", "",
       {"WritePrinter", "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}, {}, all, Outcome::JobError, jobError},
      {"start of page and end of document", "Receipt", "", {"StartPagePrinter", "EndDocPrinter"}, {},
       {"OpenPrinter", "StartDocPrinter", "StartPagePrinter", "EndDocPrinter", "ClosePrinter"},
       Outcome::JobError, jobError},
  };
  // clang-format on
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSpooler spooler;
    // The spooler is new for each row, so calls recorded for one case cannot leak into the next.
    spooler.DefaultAnswer = c.defaultAnswer;
    spooler.Failing = c.failing;
    spooler.BytesTaken = c.bytesTaken;
    // Stays Printed unless one of the handlers below changes it, so a missing exception shows up
    // as a wrong outcome in the failure rows.
    Outcome outcome = Outcome::Printed;
    std::string message;
    try {
      RawPrint(c.printerName, "Doc 1", kData, spooler);
    } catch (const ERAWPrintErrorPrinterName& error) {
      outcome = Outcome::PrinterNameError;
      message = error.what();
    } catch (const ERAWPrintError& error) {
      outcome = Outcome::JobError;
      message = error.what();
    }
    EXPECT_EQ(spooler.Calls, c.calls);
    EXPECT_EQ(outcome, c.outcome);
    // The table holds messages in UTF-8, and B converts them to the encoding that RawPrint's
    // errors carry. Printed rows expect an empty message.
    EXPECT_EQ(message, B(c.message));
    if (c.outcome == Outcome::Printed) {
      EXPECT_EQ(spooler.Written, kData);
      EXPECT_EQ(spooler.DocumentName, "Doc 1");
      // The only printed row with an empty name has FrontDesk as its default, so this checks that
      // the default's name, not the empty one, was passed on to OpenPrinter.
      EXPECT_EQ(spooler.OpenedPrinter, c.printerName.empty() ? "FrontDesk" : c.printerName);
    }
  }
}

TEST(RawPrint, AnErrorThrownInsideTheJobStillEndsItAndAFailingEndCallReplacesIt) {
  ScriptedSpooler spooler;
  spooler.Throwing = {"WritePrinter"};
  try {
    RawPrint("Receipt", "Doc", kData, spooler);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // The text shows that the spooler's own exception came out, not a job error put in its place.
    EXPECT_EQ(std::string(error.what()), "WritePrinter threw");
  }
  EXPECT_EQ(spooler.Calls.back(), "ClosePrinter");
  // With a printer named there is no query for the default, so seven calls are the whole sequence:
  // both end calls and the close ran after the throw.
  EXPECT_EQ(spooler.Calls.size(), 7u);

  ScriptedSpooler replaced;
  replaced.Throwing = {"WritePrinter"};
  // Now ending the page fails while the exception from the write is still on its way out. The job
  // error from the end call is what the caller sees, and the first exception is lost.
  replaced.Failing = {"EndPagePrinter"};
  try {
    RawPrint("Receipt", "Doc", kData, replaced);
    ADD_FAILURE() << "no error";
  } catch (const ERAWPrintError& error) {
    EXPECT_EQ(std::string(error.what()), B("列印 \"Doc\" 文件發生錯誤."));
  }
  // Even with both failures the sequence runs to its end, so the document is ended and the printer
  // closed.
  EXPECT_EQ(replaced.Calls.size(), 7u);
}

TEST(RawPrint, TheNameMessageKeepsAnyBytesOfTheName) {
  ScriptedSpooler spooler;
  spooler.Failing = {"OpenPrinter"};
  // The quote, the slash and %s must appear in the message exactly as given. A message built by
  // using the name as a format string would fail here.
  const std::string name = "a\"b/c %s " + B("櫃台");
  try {
    RawPrint(name, "Doc", kData, spooler);
    ADD_FAILURE() << "no error";
  } catch (const ERAWPrintErrorPrinterName& error) {
    EXPECT_EQ(std::string(error.what()), B("所選擇的 \"") + name + B("\" 印表機無法使用."));
  }
}

}  // namespace
