// The window on its real parts: the ICMP echo client pinging the terminal's address, and the
// receipt reprint through the CUPS scheduler to a raw queue whose listener keeps the bytes a
// receipt printer would get.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>

#include "app/QtBig5.h"
#include "platform/Big5.h"
#include "platform/IdIcmpClient.h"
#include "print/CupsSpooler.h"
#include "tests/support/CupsQueue.h"
#include "tests/support/RawListener.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::CupsQueue;
using testing_support::RawListener;
using testing_support::SaleWindowFixture;
using testing_support::SampleDb;

constexpr std::chrono::seconds kJobTimeout{60};

// The TTL this host puts on what it sends, so also on its echo answers over loopback.
int HostTimeToLive() {
  int ttl = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_default_ttl") >> ttl;
  return ttl;
}

class RealEchoWindow : public SaleWindowFixture {
 protected:
  RealEchoWindow() { services.Desk.Echo = std::make_shared<platform::TIdIcmpClient>(); }
};

// Sample terminal 0001 is at 127.0.0.1, which answers every echo well within a millisecond.
// Link detection is on, so the fourth echo decides and a late answer would show as a warning.
TEST_F(RealEchoWindow, LoopbackTerminalAnswersFourEchoesAndTheSaleLoads) {
  testing_support::WindowControls& w = Create();
  w.CheckBox1->setChecked(true);
  const std::string ttl = std::to_string(HostTimeToLive());
  int lastSequence = -1;
  const char* sales[] = {"00002", "00001"};
  for (const char* sale : sales) {
    QuerySale("114/03/15", "0001", sale);
    EXPECT_TRUE(dialogs->Take().empty()) << sale;

    // Memo2 holds this query's echoes only, numbered 1 to 4.
    const std::vector<std::string> lines = Lines(w.Memo2);
    ASSERT_EQ(lines.size(), 4u) << sale;
    for (int echo = 0; echo < 4; ++echo) {
      const std::regex reply(
          R"(ICMP_SEQ=(\d+) Reply from 127\.0\.0\.1 \[127\.0\.0\.1\] : Bytes=60 )"
          R"(time<10 ms TTL=)" +
          ttl + "---->" + std::to_string(echo + 1));
      std::smatch match;
      ASSERT_TRUE(std::regex_match(lines[echo], match, reply)) << lines[echo];
      const int sequence = std::stoi(match[1]);
      EXPECT_GT(sequence, lastSequence) << "every echo is a request of its own";
      lastSequence = sequence;
    }
    EXPECT_TRUE(w.Desk().Reach().LinkOK());
    EXPECT_EQ(Lines(w.Memo1).back(), "127.0.0.1 連線正常...!");
    EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"),
              std::vector<std::string>{std::string("0001") + sale});
  }
  EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);  // the items of 00001
  EXPECT_EQ(Lines(w.Memo1).size(), 2u);
}

// An address the echo client cannot use ends the query in the error box at the first echo:
// nothing is logged in Memo2 and the terminal connection is left as it was. Link detection is
// off, so it is the echo's error that ends the query, not the link check.
TEST_F(RealEchoWindow, AddressTheClientCannotResolveEndsTheQueryInTheErrorBox) {
  // clang-format off
  const std::pair<const char*, const char*> terminals[] = {
      {"0021", "no such terminal"},  // not a host name: refused before any name server is asked
      {"0022", "::1"},                       // an address, but not an IPv4 one
  };
  // clang-format on
  for (const auto& [terminal, address] : terminals)
    databases.Execute(SampleDb::Central,
                      "INSERT INTO MCH_ITEM (MCH_NO, MCH_IP) VALUES (:MCH_NO, :MCH_IP)",
                      {{"MCH_NO", std::string(terminal)}, {"MCH_IP", std::string(address)}});
  testing_support::WindowControls& w = Create();
  ASSERT_FALSE(w.CheckBox1->isChecked());
  QuerySale("114/03/15", "0001", "00002");
  ASSERT_TRUE(dialogs->Take().empty());

  for (const auto& [terminal, address] : terminals) {
    QuerySale("114/03/15", terminal, "00001");
    const std::vector<std::string> shown = dialogs->Take();
    ASSERT_EQ(shown.size(), 1u) << address;
    EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(address), std::string::npos) << shown[0];
    EXPECT_EQ(w.Desk().Reach().TerminalIP(), address);
    EXPECT_TRUE(Lines(w.Memo2).empty()) << "the first echo already failed";
    EXPECT_EQ(Lines(w.Memo1), std::vector<std::string>{"127.0.0.1 連線正常...!"}) << address;
    EXPECT_EQ(w.Desk().TerminalConnection().Params.Value("Database"),
              "127.0.0.1:" + databases.TerminalPath());
    EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000100002"});
    EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
  }

  // The window goes on working: the next good terminal is pinged and queried as before.
  QuerySale("114/03/15", "0001", "00001");
  EXPECT_TRUE(dialogs->Take().empty());
  EXPECT_EQ(Lines(w.Memo2).size(), 4u);
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), std::vector<std::string>{"000100001"});
}

// The reprint of sale 114/03/15 0001-00002 (three items, one page) on a raw CUPS queue.
class CupsReprintWindow : public RealEchoWindow {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(testing_support::StartCupsScheduler()); }

  CupsReprintWindow() { services.Spooler = spooler; }

  testing_support::WindowControls& LoadSale() {
    testing_support::WindowControls& w = Create();
    QuerySale("114/03/15", "0001", "00002");
    EXPECT_TRUE(dialogs->Take().empty());
    EXPECT_EQ(w.Desk().CDS_Mast.RecordCount(), 3);
    return w;
  }

  static std::vector<std::string> ListedPrinters(const testing_support::WindowControls& w) {
    std::vector<std::string> names;
    for (int i = 0; i < w.Prn_NameBox->count(); ++i)
      names.push_back(app::big5::FromQString(w.Prn_NameBox->itemText(i)));
    return names;
  }

  // Memo3 after the given jobs: its design text, then one entry per reprint, in which each
  // CR LF of the document is one line break.
  static std::string Memo3After(const std::vector<std::string>& jobs) {
    std::string text = "Memo3";
    for (const std::string& job : jobs) {
      text += '\n';
      for (std::size_t at = 0; at < job.size(); ++at) {
        if (job.compare(at, 2, "\r\n") == 0) ++at;
        text += job[at];
      }
    }
    return text;
  }

  static std::string Memo3Bytes(const testing_support::WindowControls& w) {
    return app::big5::FromQString(w.Memo3->toPlainText());
  }

  RawListener listener;
  CupsQueue queue{listener.Port()};
  std::shared_ptr<print::CupsSpooler> spooler = std::make_shared<print::CupsSpooler>();
};

TEST_F(CupsReprintWindow, PrinterListHoldsTheCupsDestinations) {
  testing_support::WindowControls& w = Create();
  const std::vector<std::string> listed = ListedPrinters(w);
  EXPECT_NE(std::find(listed.begin(), listed.end(), queue.Name()), listed.end());
}

// The item name carries printer control bytes and 功, whose second Big5 byte is a backslash:
// all of them reach the printer as stored.
TEST_F(CupsReprintWindow, ReprintSendsTheDocumentOfMemo3ByteForByte) {
  // clang-format off
  const std::string name = "\x1b" "E" + platform::big5::FromUtf8("功能洗髮精") + "\x1b" "F";
  // clang-format on
  databases.Execute(SampleDb::Terminal,
                    "UPDATE LOC_PDC SET PDC_NAME = :NAME WHERE PDC_NO = '4710000000059'",
                    {{"NAME", name}});
  testing_support::WindowControls& w = LoadSale();
  const int listed = w.Prn_NameBox->findText(QString::fromStdString(queue.Name()));
  ASSERT_GE(listed, 0);
  w.Prn_NameBox->setCurrentIndex(listed);

  w.SpeedButton5->click();
  EXPECT_TRUE(dialogs->Take().empty());
  ASSERT_TRUE(listener.WaitForJobs(1, kJobTimeout));
  const std::string job = listener.Jobs().at(0);
  EXPECT_EQ(Memo3Bytes(w), Memo3After({job}));

  // One page of 28 lines, each ended by CR LF, and the form feed after the last.
  EXPECT_EQ(std::count(job.begin(), job.end(), '\n'), 28);
  for (std::size_t at = job.find('\n'); at != std::string::npos; at = job.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && job[at - 1] == '\r')
        << "line feed without carriage return at byte " << at;
  EXPECT_EQ(std::count(job.begin(), job.end(), '\f'), 1);
  EXPECT_EQ(job.back(), '\f');
  const std::string nameLine = "  " + name + std::string(36 - 2 - name.size(), ' ');
  EXPECT_NE(job.find("\r\n" + nameLine + "\r\n"), std::string::npos);

  // A second reprint prints the same document again and adds a second entry.
  w.SpeedButton5->click();
  EXPECT_TRUE(dialogs->Take().empty());
  ASSERT_TRUE(listener.WaitForJobs(2, kJobTimeout));
  EXPECT_EQ(listener.Jobs().at(1), job);
  EXPECT_EQ(Memo3Bytes(w), Memo3After({job, job}));
}

TEST_F(CupsReprintWindow, EmptyPrinterNameGoesToTheDefaultDestination) {
  ASSERT_TRUE(queue.MakeDefault());
  ASSERT_EQ(spooler->DefaultPrinterName(), queue.Name())
      << "a default in lpoptions overrides the scheduler's";
  testing_support::WindowControls& w = LoadSale();
  w.Prn_NameBox->clearEditText();
  ASSERT_EQ(w.Prn_NameBox->currentText(), "");

  w.SpeedButton5->click();
  EXPECT_TRUE(dialogs->Take().empty());
  ASSERT_TRUE(listener.WaitForJobs(1, kJobTimeout));
  const std::string job = listener.Jobs().at(0);
  EXPECT_EQ(Memo3Bytes(w), Memo3After({job}));
  EXPECT_EQ(job.back(), '\f');
}

TEST_F(CupsReprintWindow, UnknownPrinterShowsTheOpenMessageAndPrintsNothing) {
  testing_support::WindowControls& w = LoadSale();
  const std::string names[] = {"no_such_printer", queue.Name() + " ",
                               platform::big5::FromUtf8("櫃台印表機")};
  for (const std::string& printer : names) {
    w.Prn_NameBox->setEditText(app::big5::ToQString(printer));
    w.SpeedButton5->click();
    EXPECT_EQ(dialogs->Take(),
              std::vector<std::string>{"error: 所選擇的 \"" + platform::big5::ToUtf8(printer) +
                                       "\" 印表機無法使用."});
  }
  EXPECT_EQ(w.Memo3->toPlainText(), "Memo3");
  EXPECT_EQ(spooler->LastJobId(), 0) << "no job was started";
  EXPECT_TRUE(listener.Jobs().empty());
}

}  // namespace
