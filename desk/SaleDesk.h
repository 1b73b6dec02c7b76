#pragma once
// The sale desk: the connections, the statements, the loaded sale and the commands on them,
// without widgets. It is made before the window and goes after it, so the window's grids and
// pages never outlive the data sets they show. It tells what happened through an observer and
// leaves every question to the operator and every control to the window.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Catalogue.h"
#include "db/DataSet.h"
#include "db/LimboRecovery.h"
#include "db/ReportCatalogue.h"
#include "db/Sql.h"
#include "db/SqlConnection.h"
#include "db/TwoPhaseTransaction.h"
#include "desk/TerminalReach.h"
#include "desk/TerminalSearch.h"
#include "platform/EchoClient.h"
#include "platform/IniFile.h"

namespace desk {

// What the desk needs from outside, each behind its seam.
struct DeskServices {
  std::shared_ptr<db::ISqlDriver> Driver;
  std::shared_ptr<platform::IEchoClient> Echo;
  // Folder of morlan.ini and FormPointPack.ini; empty: the folder of the running executable.
  std::string SettingsDir;
  // Reads the central connection's named profile each time that connection opens.
  db::TSQLConnection::ProfileLoader LoadProfile;
  // Today's date as YYYY/MM/DD; null: the workstation's clock.
  std::function<std::string()> Today;
  // The parts of a search over every terminal, made afresh for each search: a driver that
  // several workers use at once, and one echo client for each worker. Null: the real ones
  // (Firebird's client library, ICMP).
  std::function<std::shared_ptr<db::ISqlDriver>()> NewSearchDriver;
  std::function<std::shared_ptr<platform::IEchoClient>()> NewEchoClient;
};

// What the desk reports, as it happens (texts in Big5); an observer takes what it shows.
class ISaleDeskObserver {
 public:
  virtual ~ISaleDeskObserver() = default;
  // A line of the query log (Memo1).
  virtual void QueryLogLine(const std::string& line) {}
  // The line of one echo of the link check (Memo2).
  virtual void EchoLine(const std::string& line) {}
  // A sale's header was loaded or fetched again into CDS_Main (without a row when the sale was
  // not found).
  virtual void SaleLoaded() {}
  // A correction of the loaded sale wrote every one of its statements.
  virtual void CorrectionWritten() {}
  // The loaded sale was closed: no correction can be written until a sale is loaded again.
  virtual void SaleClosed() {}
};

// How a correction ended, by what the databases hold.
struct CorrectionOutcome {
  enum class Result {
    Written,  // committed on both databases
    Refused,  // the sale changed since it was loaded: nothing written, the sale fetched again
    Failed,   // nothing written on either database
    InDoubt,  // the commit phase was cut off: recovery settles it, the next query shows how
  };
  Result Ended = Result::Failed;
  // Failed and InDoubt: the step that failed, its database and the reason (the server's or the
  // system's words).
  db::FailedStep Step = db::FailedStep::Unknown;
  std::string Database;
  std::string Reason;
  // Failed on rows another transaction holds (one in limbo the login may not settle, or one
  // that is still running).
  bool RowsLocked = false;
  // Written or Refused, when the sale could not be read again afterwards: the database and the
  // reason. The sale is then closed, so no stale rows stay on screen and no correction is
  // written onto them.
  std::optional<std::pair<std::string, std::string>> ReloadFailure;
};

constexpr int kDefaultReportMemberLimit = 3;

// morlan.ini's [default], read once when the window is made.
struct DeskSettings {
  // POS_LOC, CONNECT_TIMEOUT, NET_TIMEOUT.
  ReachSettings Reach;
  // SEARCH_PARALLEL: the most terminals searched at once.
  int SearchParallel = kDefaultSearchParallel;
  // REPORT_MEMBER_LIMIT: the most sales a member may be attached to in a report's period
  // without being marked.
  int ReportMemberLimit = kDefaultReportMemberLimit;
};

// The texts of the query log the desk writes itself.
struct DeskTexts {
  std::string LimboCommitted;
  std::string LimboRolledBack;
  std::string LimboTransactions;
  std::string LimboSale;
};

class SaleDesk {
 private:
  // The components, by their design names; made before the data sets, which read through them,
  // and gone after them.
  db::TSQLConnection SQLConnection1;
  db::TSQLDataSet SQLDataSet1;
  db::TSQLDataSet SQLQuery1;
  db::TSQLQuery SQL_Update2;
  db::TSQLConnection SQLCon_Loc;
  db::TSQLDataSet SQL_Main;
  db::TSQLDataSet SQL_Mast;
  db::TSQLQuery SQL_Update;
  db::TDataSetProvider DSP_Main;
  db::TDataSetProvider DSP_Mast;

 public:
  SaleDesk(DeskServices services, DeskTexts texts);
  SaleDesk(const SaleDesk&) = delete;
  SaleDesk& operator=(const SaleDesk&) = delete;

  // The loaded sale, which the window's grids and the receipt read: its header and its item
  // lines. Only the desk's commands load, fetch again or close them.
  db::TClientDataSet CDS_Main;
  db::TClientDataSet CDS_Mast;

  // The connections as they stand, to look at; the desk's commands open and close them.
  const db::TSQLConnection& CentralConnection() const { return SQLConnection1; }
  const db::TSQLConnection& TerminalConnection() const { return SQLCon_Loc; }
  const platform::IEchoClient& EchoClient() const { return *IdIcmpClient1; }

  // Observers are told in the order they were added; each one removes itself before it goes.
  void AddObserver(ISaleDeskObserver* observer) { observers_.push_back(observer); }
  void RemoveObserver(ISaleDeskObserver* observer);

  // ---- Settings
  // Path of a settings file (morlan.ini, FormPointPack.ini) in the settings folder.
  std::string SettingsPath(const char* fileName) const;
  // Today's date as YYYY/MM/DD.
  std::string Today() const;
  // Reads morlan.ini (a missing POS_LOC gives `defaultPosLoc`), keeps what it holds and gives the
  // driver its network bounds.
  const DeskSettings& ReadSettings(const std::string& defaultPosLoc);
  // morlan.ini as last read.
  const DeskSettings& Settings() const { return settings_; }
  // What a search over every terminal needs: its own driver and echo clients, the central login,
  // the reach as the query's (the path on every terminal and the link detection given) and
  // SEARCH_PARALLEL. Raises when the connection profile cannot be read.
  SearchSettings SettingsOfSearch(const std::string& posLoc, bool linkDetection) const;

  // ---- Terminal lookup and link check (see TerminalReach)
  TerminalReach& Reach() { return reach_; }
  // The terminal's address from Mch_Item, empty when none.
  std::string LookUpTerminal(const std::string& mchNo);
  // The echoes to the terminal of the last lookup, each line to the observer; LinkOK by the rule.
  bool CheckLink(bool linkDetection);
  // Points SQLCon_Loc at the terminal's database with the central login and opens it; the open
  // attachment is kept while nothing changed, unless `fresh`.
  void ConnectTerminal(const std::string& posLoc, bool fresh);
  // Opens the central connection now, when it is not open yet.
  void ConnectCentral();
  // Runs the reads of a query on the terminal connection as one scope of reads.
  void ReadTerminal(const std::function<void()>& reads);
  // The terminal's database the terminal connection points at.
  std::string TerminalDatabase() const { return SQLCon_Loc.Params.Value("Database"); }

  // ---- The loaded sale
  // Loads the sale's header into CDS_Main (forgetting what a member save wrote) and tells the
  // observers, then its item lines into CDS_Mast; each data set's controls are rebuilt once.
  void LoadSaleHeader(const db::catalogue::SaleKey& key);
  void LoadSaleItems(const db::catalogue::SaleKey& key);
  bool HasLoadedSale() const { return CDS_Main.Active() && CDS_Main.RecordCount() > 0; }
  // The key of the loaded sale, as its header holds it.
  db::catalogue::SaleKey LoadedSaleKey() const;
  // Closes the loaded sale and tells the observers.
  void CloseSale();
  // The header and, when asked, the item lines fetched again with their last statements; the
  // observers are told as of a load.
  void FetchSaleAgain(bool withItems);

  // ---- The member of a card
  // The member's name from MEMBER, or none when no member has the card's number.
  std::optional<std::string> LookUpMember(const std::string& card);

  // ---- Corrections of the loaded sale (by the key its header holds); each one transaction
  // over both databases, the observers told when it was written. Rows held by a transaction in
  // limbo are settled by recovery first, and the correction then runs once more. The business
  // number and invoice corrections fetch the sale again once written; a refused correction
  // fetches it again too.
  CorrectionOutcome SaveMember(const std::string& member, const std::string& card, double points);
  CorrectionOutcome SaveBusinessNumber(const std::string& number);
  // The invoice kind of the sale and the invoice number of every loaded line, or of the lines of
  // `onlyInvoice`; the history row keeps `businessNumber`.
  CorrectionOutcome ChangeInvoice(const std::string& kind, const std::string& number,
                                  const std::optional<std::string>& onlyInvoice,
                                  const std::string& businessNumber);

  // ---- Reads beside the sale
  // The sales of one day of one terminal, through the terminal connection as it is.
  db::RowSet SalesOfDay(const std::string& date, const std::string& terminal);
  // The correction history of a sale, from the central database.
  db::RowSet History(const db::catalogue::SaleKey& key);
  // The history rows of a period of change dates, from the central database in one read-only
  // transaction.
  db::RowSet CorrectionsOfPeriod(const db::catalogue::ChangePeriod& period);

  // ---- Transactions in limbo
  // A recovery of the running command found transactions in limbo the login may not settle.
  bool LimboNeedsAdministrator() const { return limboNeedsAdministrator_; }
  // A command begins (the sale it works on named in the log lines of settled transactions, or
  // none) or ends.
  void BeginCommand(std::string sale = {});
  void EndCommand() { saleInCommand_.clear(); }
  void NameSaleInCommand(std::string sale) { saleInCommand_ = std::move(sale); }

 private:
  // Settles the transactions in limbo that corrections left on the database of an open
  // connection, one query log line for each; true when it settled any, or found one ended
  // meanwhile (the rows they held may be free). Never raises.
  bool RecoverLimbo(db::TSQLConnection& connection);
  // CST_NO and IC_CARD of the loaded sale as the desk last saw them: as the last member save
  // wrote them (it does not fetch the header again), else as the header was fetched.
  std::vector<db::catalogue::Loaded> LoadedMember() const;
  // The one write path of the corrections: the statements `steps` makes, in one transaction,
  // with the limbo settling and one more run; then, when written and `reloadItems` is set, the
  // sale fetched again (with its item lines when it holds true).
  CorrectionOutcome WriteCorrection(const std::function<std::vector<db::TransactionStep>()>& steps,
                                    std::optional<bool> reloadItems);
  // The sale fetched again after a correction; when that fails it is closed and the outcome
  // tells why.
  void FetchAfterCorrection(bool withItems, CorrectionOutcome& outcome);
  void AddLineSteps(std::vector<db::TransactionStep>& steps, const db::catalogue::SaleKey& key,
                    const std::string& number, const std::optional<std::string>& onlyInvoice);
  std::string LimboLine(const db::LimboResolution& resolution) const;
  void Log(const std::string& line) const;
  void Tell(void (ISaleDeskObserver::*event)()) const;

  std::shared_ptr<platform::IEchoClient> IdIcmpClient1;

  DeskServices services_;
  DeskTexts texts_;
  DeskSettings settings_;
  TerminalReach reach_;
  std::vector<ISaleDeskObserver*> observers_;
  bool limboNeedsAdministrator_ = false;
  std::string saleInCommand_;
  std::optional<std::pair<std::string, std::string>> memberWritten_;
};

}  // namespace desk
