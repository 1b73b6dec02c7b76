#pragma once
// A sale desk on fresh sample databases of the local Firebird server, without a window: the
// central connection reads its profile from the settings folder, morlan.ini points at the test's
// terminal database, echoes are scripted, and an observer hears what a window would show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desk/SaleDesk.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"

namespace testing_support {

// What a desk told, as it came.
struct HeardLines : desk::ISaleDeskObserver {
  std::vector<std::string> queryLog, echoes, saleEvents;
  void QueryLogLine(const std::string& line) override { queryLog.push_back(line); }
  void EchoLine(const std::string& line) override { echoes.push_back(line); }
  void SaleLoaded() override { saleEvents.push_back("loaded"); }
  void CorrectionWritten() override { saleEvents.push_back("written"); }
  void SaleClosed() override { saleEvents.push_back("closed"); }
};

class SaleDeskFixture : public ::testing::Test {
 protected:
  SaleDeskFixture();
  ~SaleDeskFixture() override;

  // The query log texts of settled transactions: "<terminal> committed transactions <numbers>
  // sale <date> <number>", or "rolled back", the sale only when a command named one.
  static desk::DeskTexts LogTexts();

  // Makes the desk with the services as they stand (again: as the next program does), and reads
  // morlan.ini.
  desk::SaleDesk& Create();
  desk::SaleDesk& Desk() { return *desk_; }

  // The query of a sale as the window runs it: the terminal looked up, the link checked, the
  // terminal attached and the sale read in one scope of reads, the sale named in the log lines
  // of settled transactions. Empty when the sale was read (found or not), else the failure.
  std::string QuerySale(const char* date, const char* terminal, const char* sale) {
    return Query(Desk(), date, terminal, sale);
  }
  // The same on another desk.
  static std::string Query(desk::SaleDesk& desk, const char* date, const char* terminal,
                           const char* sale);

  FirebirdFixture databases;
  std::shared_ptr<ScriptedEchoClient> echo = std::make_shared<ScriptedEchoClient>();
  desk::DeskServices services;
  HeardLines heard;

 private:
  std::unique_ptr<desk::SaleDesk> desk_;
};

}  // namespace testing_support
