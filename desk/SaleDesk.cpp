/*
 * Runs the commands of the sale desk over two connections, SQLConnection1 to the central database
 * and SQLCon_Loc to one terminal at a time. A command normally goes from the terminal's address
 * and link check to the attachment, then the sale's header and lines, then corrections built from
 * those loaded rows. Every correction passes through WriteCorrection, which makes its statements
 * conditional on the values last seen, settles limbo transactions when rows are held, and reloads
 * or closes the sale afterwards. Observers are told synchronously along the way. The recovery
 * hooks and the corrections share the flags of the running command.
 */
#include "desk/SaleDesk.h"

#include <ctime>
#include <filesystem>
#include <vector>

#include "db/FirebirdDriver.h"
#include "desk/CorrectionWrite.h"
#include "desk/SaleRules.h"
#include "platform/IdIcmpClient.h"
#include "platform/TextForms.h"

namespace desk {
namespace {

// Keeps the bound controls still while a data set is closed and opened again, so each is
// rebuilt once, with the new rows, instead of emptied and then filled.
class QuietReopen {
 public:
  explicit QuietReopen(db::TClientDataSet& dataSet) : dataSet_(dataSet) {
    dataSet_.DisableControls();
  }
  // Runs on every way out of the scope, so a statement that raises in Reopen cannot leave the
  // controls disabled.
  ~QuietReopen() { dataSet_.EnableControls(); }
  QuietReopen(const QuietReopen&) = delete;
  QuietReopen& operator=(const QuietReopen&) = delete;

 private:
  db::TClientDataSet& dataSet_;
};

void Reopen(db::TClientDataSet& dataSet, const db::Statement& statement) {
  // Declared first so that it is destroyed last: the controls wake only after the new rows are
  // open.
  QuietReopen quiet(dataSet);
  dataSet.Close();
  dataSet.SetCommandText(statement);
  dataSet.Open();
}

// The texts are equal as the database compares them: trailing blanks do not count.
bool SameInvoiceNumber(std::string_view a, std::string_view b) {
  // Both sides are trimmed because a fixed-width column returns its padding: "AB12345678  "
  // matches "AB12345678", while leading blanks still count.
  return platform::TrimEnd(a) == platform::TrimEnd(b);
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here. The
// connections and IdIcmpClient1 copy from the parameter before services_ moves it away; reach_
// comes after services_ and so must read the member, not the emptied parameter.
SaleDesk::SaleDesk(DeskServices services, DeskTexts texts)
    : SQLConnection1("SQLConnection1", services.Driver),
      SQLDataSet1("SQLDataSet1", SQLConnection1),
      SQLQuery1("SQLQuery1", SQLConnection1),
      SQL_Update2(SQLConnection1),
      SQLCon_Loc("SQLCon_Loc", services.Driver),
      SQL_Main("SQL_Main", SQLCon_Loc),
      SQL_Mast("SQL_Mast", SQLCon_Loc),
      SQL_Update(SQLCon_Loc),
      DSP_Main(SQL_Main.Connection()),
      DSP_Mast(SQL_Mast.Connection()),
      CDS_Main("CDS_Main"),
      CDS_Mast("CDS_Mast"),
      IdIcmpClient1(services.Echo),
      services_(std::move(services)),
      texts_(std::move(texts)),
      reach_(services_.Driver, services_.Echo) {
  CDS_Main.SetProvider(&DSP_Main);
  CDS_Mast.SetProvider(&DSP_Mast);
  SQLConnection1.ConnectionName = "Quenra";
  SQLConnection1.LoadParamsOnConnect = true;
  SQLConnection1.LoadProfile = services_.LoadProfile;
  SQLConnection1.RetryLostQueries = true;
  SQLCon_Loc.RetryLostQueries = true;
  // Recovery runs at two moments: after each opening, before a command meets leftover held rows,
  // and when a statement reports held rows, where the result says whether they may be free now.
  // The lambdas keep this, which holds because the desk can be neither copied nor assigned.
  for (db::TSQLConnection* connection : {&SQLConnection1, &SQLCon_Loc}) {
    connection->AfterOpen = [this](db::TSQLConnection& opened) { RecoverLimbo(opened); };
    connection->OnRowsHeld = [this](db::TSQLConnection& held) { return RecoverLimbo(held); };
  }
}

// Erasing shifts the vector the event loops walk, so an observer must not remove itself from
// inside an event. Removing one that was not added does nothing.
void SaleDesk::RemoveObserver(ISaleDeskObserver* observer) { std::erase(observers_, observer); }

void SaleDesk::Tell(void (ISaleDeskObserver::*event)()) const {
  for (ISaleDeskObserver* observer : observers_) (observer->*event)();
}

void SaleDesk::Log(const std::string& line) const {
  for (ISaleDeskObserver* observer : observers_) observer->QueryLogLine(line);
}

// ---- Settings ------------------------------------------------------------------------------

std::string SaleDesk::SettingsPath(const char* fileName) const {
  std::string dir = services_.SettingsDir;
  if (dir.empty()) {
    std::error_code error;
    // The overload with an error code does not raise when the link cannot be read.
    dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  }
  return dir + "/" + fileName;
}

std::string SaleDesk::Today() const {
  if (services_.Today) return services_.Today();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}

const DeskSettings& SaleDesk::ReadSettings(const std::string& defaultPosLoc) {
  platform::TIniFile morlan(SettingsPath("morlan.ini"));
  // A missing, unreadable or non-positive count keeps its default.
  auto positive = [&morlan](const char* key, int fallback) {
    const int value = morlan.ReadInteger("default", key, fallback);
    // A count of 0 or -3 would leave a search without workers or a limit without meaning, so both
    // give the fallback, as a missing key does.
    return value > 0 ? value : fallback;
  };
  settings_.Reach = ReadReachSettings(morlan, defaultPosLoc);
  settings_.SearchParallel = positive("SEARCH_PARALLEL", kDefaultSearchParallel);
  settings_.ReportMemberLimit = positive("REPORT_MEMBER_LIMIT", kDefaultReportMemberLimit);
  // Has to follow ReadReachSettings, which fills the time-outs passed on here.
  if (services_.Driver) services_.Driver->SetTimeouts(settings_.Reach.Timeouts);
  return settings_;
}

SearchSettings SaleDesk::SettingsOfSearch(const std::string& posLoc, bool linkDetection) const {
  SearchSettings search;
  search.Driver = services_.NewSearchDriver ? services_.NewSearchDriver()
                                            : std::make_shared<db::FirebirdDriver>();
  // The factory itself is handed over, not a client, so each worker can make its own.
  search.NewEchoClient = services_.NewEchoClient ? services_.NewEchoClient : [] {
    return std::shared_ptr<platform::IEchoClient>(std::make_shared<platform::TIdIcmpClient>());
  };
  // Reads the profile anew under the connection's name, since Params need not hold it before the
  // central connection has first opened. Without a profile loader the parameters are taken as they
  // stand.
  search.Central = SQLConnection1.LoadParamsOnConnect && SQLConnection1.LoadProfile
                       ? SQLConnection1.LoadProfile(SQLConnection1.ConnectionName)
                       : SQLConnection1.Params;
  search.Reach = settings_.Reach;
  // Path and link detection are replaced in the copy only; the settings read from morlan.ini stay
  // as they were.
  search.Reach.PosLoc = posLoc;
  search.Reach.LinkDetection = linkDetection;
  search.Parallel = settings_.SearchParallel;
  return search;
}

// ---- Terminal lookup and link check ----------------------------------------------------------

std::string SaleDesk::LookUpTerminal(const std::string& mchNo) {
  return reach_.LookUp(SQLDataSet1, mchNo);
}

bool SaleDesk::CheckLink(bool linkDetection) {
  return reach_.CheckLink(linkDetection, [this](const EchoReport& echo) {
    for (ISaleDeskObserver* observer : observers_) observer->EchoLine(echo.Line);
  });
}

void SaleDesk::ConnectTerminal(const std::string& posLoc, bool fresh) {
  // The address is the one reach_ keeps from the last lookup, so LookUpTerminal has to come first
  // for the terminal wanted.
  TerminalReach::Attach(SQLCon_Loc, desk::TerminalDatabase(reach_.TerminalIP(), posLoc),
                        LoginOf(SQLConnection1), fresh);
}

void SaleDesk::ConnectCentral() {
  if (!SQLConnection1.Connected()) SQLConnection1.Open();
}

void SaleDesk::ReadTerminal(const std::function<void()>& reads) {
  // The scope closes when this method is left, also when one of the reads raises.
  const db::ReadScope scope(SQLCon_Loc);
  reads();
}

// ---- The loaded sale -----------------------------------------------------------------------

void SaleDesk::LoadSaleHeader(const db::catalogue::SaleKey& key) {
  Reopen(CDS_Main, db::catalogue::SaleHeader(key));
  // From here LoadedMember must trust the fetched header again. Cleared before the observers are
  // told, so a correction started from the event is checked against the new columns.
  memberWritten_.reset();
  Tell(&ISaleDeskObserver::SaleLoaded);
}

void SaleDesk::LoadSaleItems(const db::catalogue::SaleKey& key) {
  Reopen(CDS_Mast, db::catalogue::SaleItems(key));
}

db::catalogue::SaleKey SaleDesk::LoadedSaleKey() const {
  // Needs a header row; HasLoadedSale tells whether there is one.
  return {CDS_Main.FieldByName("SAL_DATE").AsString(), CDS_Main.FieldByName("SAL_NO").AsString()};
}

void SaleDesk::CloseSale() {
  CDS_Main.Close();
  CDS_Mast.Close();
  Tell(&ISaleDeskObserver::SaleClosed);
}

void SaleDesk::FetchSaleAgain(bool withItems) {
  CDS_Main.Close();
  CDS_Main.Open();
  memberWritten_.reset();
  if (withItems) {
    CDS_Mast.Close();
    CDS_Mast.Open();
  }
  // Told once both fetches have succeeded. When either raises, no load is reported and
  // FetchAfterCorrection closes the sale.
  Tell(&ISaleDeskObserver::SaleLoaded);
}

// ---- The member of a card -------------------------------------------------------------------

std::optional<std::string> SaleDesk::LookUpMember(const std::string& card) {
  SQLQuery1.Close();
  SQLQuery1.SetCommandText(db::catalogue::MemberById(card));
  SQLQuery1.Open();
  // An empty result is recognised by its null MEMBER_ID. A member who has a blank name is still
  // found, so callers test the optional and not the text.
  if (SQLQuery1.FieldByName("MEMBER_ID").IsNull()) return std::nullopt;
  return SQLQuery1.FieldByName("MEMBER_NAME").AsString();
}

// ---- Corrections -----------------------------------------------------------------------------

CorrectionOutcome SaleDesk::SaveMember(const std::string& member, const std::string& card,
                                       double points) {
  // The steps are given as a function because the correction may run a second time after recovery;
  // each run builds them afresh. The terminal's update must hit exactly 1 row, and the history row
  // goes to the central database in the same transaction.
  CorrectionOutcome outcome = WriteCorrection(
      [&] {
        const db::catalogue::SaleKey key = LoadedSaleKey();
        return std::vector<db::TransactionStep>{
            {&SQL_Update,
             db::catalogue::IfUnchanged(db::catalogue::SetSaleMember(key, member, card),
                                        LoadedMember()),
             1},
            {&SQL_Update2, db::catalogue::InsertPointHistory(key, member, points, Today())}};
      },
      std::nullopt);
  // The header is not fetched again after a member save, so CDS_Main keeps the old columns. What
  // was written is kept here as the condition for the next save.
  if (outcome.Ended == CorrectionOutcome::Result::Written) memberWritten_.emplace(member, card);
  return outcome;
}

std::vector<db::catalogue::Loaded> SaleDesk::LoadedMember() const {
  // Example: a sale loaded with CST_NO 100 is saved with 200, then with 300. The second save must
  // expect 200; the header still says 100 and would get it refused.
  if (memberWritten_)
    return {{"CST_NO", memberWritten_->first}, {"IC_CARD", memberWritten_->second}};
  return {{"CST_NO", CDS_Main.FieldByName("CST_NO").Value()},
          {"IC_CARD", CDS_Main.FieldByName("IC_CARD").Value()}};
}

CorrectionOutcome SaleDesk::SaveBusinessNumber(const std::string& number) {
  // Only CO_NO guards this update, so a member changed meanwhile does not refuse it. The final
  // false reloads the header alone, as no item line is touched.
  return WriteCorrection(
      [&] {
        const db::catalogue::SaleKey key = LoadedSaleKey();
        return std::vector<db::TransactionStep>{
            {&SQL_Update,
             db::catalogue::IfUnchanged(db::catalogue::SetSaleBusinessNumber(key, number),
                                        {{"CO_NO", CDS_Main.FieldByName("CO_NO").Value()}}),
             1},
            {&SQL_Update2, db::catalogue::InsertBusNumHistory(key, number, Today())}};
      },
      false);
}

CorrectionOutcome SaleDesk::ChangeInvoice(const std::string& kind, const std::string& number,
                                          const std::optional<std::string>& onlyInvoice,
                                          const std::string& businessNumber) {
  return WriteCorrection(
      [&] {
        const db::catalogue::SaleKey key = LoadedSaleKey();
        std::vector<db::TransactionStep> steps{
            {&SQL_Update,
             db::catalogue::IfUnchanged(db::catalogue::SetSaleInvoiceKind(key, kind),
                                        {{"INV3_SW", CDS_Main.FieldByName("INV3_SW").Value()}}),
             1}};
        // One step is added per loaded line, between the kind and the history row: a sale of 3
        // lines makes 5 steps, all committed or none.
        AddLineSteps(steps, key, number, onlyInvoice);
        steps.push_back(
            {&SQL_Update2, db::catalogue::InsertBusNumHistory(key, businessNumber, Today())});
        return steps;
      },
      true);
}

// Once the transaction's commit succeeded the correction is written, whatever fails after it (the
// reload is told apart).
CorrectionOutcome SaleDesk::WriteCorrection(
    const std::function<std::vector<db::TransactionStep>()>& steps,
    std::optional<bool> reloadItems) {
  using Result = CorrectionOutcome::Result;
  // Also clears the administrator flag, so that afterwards it speaks of this command only.
  BeginCommand();
  CorrectionOutcome outcome = WriteInOneTransaction(steps, [this] {
    // The sale is named just for the recovery, so the log lines of transactions settled here carry
    // its key.
    NameSaleInCommand(SaleKeyText(LoadedSaleKey()));
    // Two separate variables on purpose: joined directly with ||, a terminal that settled
    // something would keep the central database from being recovered at all.
    const bool terminalSettled = RecoverLimbo(SQLCon_Loc);
    const bool centralSettled = RecoverLimbo(SQLConnection1);
    EndCommand();
    return terminalSettled || centralSettled;
  });
  EndCommand();
  if (outcome.Ended == Result::Written) {
    Tell(&ISaleDeskObserver::CorrectionWritten);
    // Tests whether a value is present, not what it is: nullopt fetches nothing, false the header,
    // true the header and the lines.
    if (reloadItems) FetchAfterCorrection(*reloadItems, outcome);
  } else if (outcome.Ended == Result::Refused) {
    // A refusal reloads everything whatever the caller asked, so the operator sees the values that
    // got in the way and the next correction is checked against them.
    FetchAfterCorrection(true, outcome);
  }
  return outcome;
}

void SaleDesk::FetchAfterCorrection(bool withItems, CorrectionOutcome& outcome) {
  try {
    FetchSaleAgain(withItems);
  } catch (const std::exception& error) {
    // Ended is left alone: a committed correction stays Written even though its sale can no longer
    // be shown.
    outcome.ReloadFailure.emplace(TerminalDatabase(), error.what());
    CloseSale();
  }
}

// Each loaded line by its own key, written only while it holds the invoice number it was loaded
// with. Only for one invoice, each line is written while it carries that invoice's number, which
// must be the case for exactly the lines that carried it when they were loaded.
void SaleDesk::AddLineSteps(std::vector<db::TransactionStep>& steps,
                            const db::catalogue::SaleKey& key, const std::string& number,
                            const std::optional<std::string>& onlyInvoice) {
  const int salSeq = CDS_Mast.FieldIndex("SAL_SEQ");
  const int coName = CDS_Mast.FieldIndex("CO_NAME");
  for (int line = 0; line < CDS_Mast.RecordCount(); ++line) {
    const db::Cell& loaded = CDS_Mast.Cell(line, coName);
    // The number the line must still hold for its update to hit. For all invoices it is the line's
    // own loaded number, or nullopt when that was null.
    std::optional<std::string> was = onlyInvoice;
    if (!onlyInvoice && !loaded.IsNull) was = loaded.Text;
    // Example: for onlyInvoice AB12345678, lines loaded with AB12345678, CD00000001 and null
    // expect 1, 0 and 0 rows. Lines outside the invoice get a step too: if one has taken that
    // number since the load, its update hits 1 row instead of 0 and the mismatch shows.
    const bool written =
        !onlyInvoice || (!loaded.IsNull && SameInvoiceNumber(loaded.Text, *onlyInvoice));
    steps.push_back(
        {&SQL_Update,
         db::catalogue::IfUnchanged(
             db::catalogue::SetItemInvoiceNumber(key, CDS_Mast.Cell(line, salSeq).Number, number),
             {{"CO_NAME", was}}),
         written ? 1 : 0});
  }
}

// ---- Reads beside the sale -------------------------------------------------------------------

db::RowSet SaleDesk::SalesOfDay(const std::string& date, const std::string& terminal) {
  return SQLCon_Loc.Query(db::catalogue::SalesOfDay(date, terminal));
}

db::RowSet SaleDesk::History(const db::catalogue::SaleKey& key) {
  return SQLConnection1.Query(db::catalogue::CorrectionHistory(key));
}

db::RowSet SaleDesk::CorrectionsOfPeriod(const db::catalogue::ChangePeriod& period) {
  // The scope lasts until the rows have been returned.
  const db::ReadScope reads(SQLConnection1);
  return SQLConnection1.Query(db::catalogue::CorrectionsOfPeriod(period));
}

// ---- Transactions in limbo -------------------------------------------------------------------

void SaleDesk::BeginCommand(std::string sale) {
  saleInCommand_ = std::move(sale);
  limboNeedsAdministrator_ = false;
}

bool SaleDesk::RecoverLimbo(db::TSQLConnection& connection) {
  const std::string central = SQLConnection1.Params.Value("Database");
  // A terminal can be opened before the central parameters are known; without the central
  // database's name its limbo transactions are left for a later call.
  if (!connection.Connected() || central.empty() || !services_.Driver) return false;
  try {
    db::LimboRecovery recovery(*services_.Driver, LoginOf(SQLConnection1), central);
    const db::RecoveryReport report =
        recovery.Recover(connection.Session(), connection.Params.Value("Database"));
    // Adds up over both databases and repeated calls in a command; a later recovery without
    // trouble must not erase an earlier finding.
    limboNeedsAdministrator_ = limboNeedsAdministrator_ || report.NeedsAdministrator;
    for (const db::LimboResolution& resolution : report.Resolved) Log(LimboLine(resolution));
    return report.RowsMayBeFree();
  } catch (const std::exception&) {
    return false;  // the statement that met the held row reports it
  }
}

// "<terminal> 未完成的異動已自動完成 交易 <numbers> 銷售單 <date> <number>": the terminal is the
// address of the part that is not on the central database.
std::string SaleDesk::LimboLine(const db::LimboResolution& resolution) const {
  const std::string central = SQLConnection1.Params.Value("Database");
  std::string terminal, numbers;
  for (const db::TransactionPart& part : resolution.Parts) {
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(part.Id);
    // Only the first part outside the central database names the terminal. Its location is cut at
    // the first colon, so host:path gives host; without a colon the whole text stays. Parts 41 and
    // 87 are listed as "41, 87".
    if (part.Location != central && terminal.empty())
      terminal = part.Location.substr(0, part.Location.find(':'));
  }
  std::string line = terminal +
                     (resolution.Committed ? texts_.LimboCommitted : texts_.LimboRolledBack) +
                     texts_.LimboTransactions + numbers;
  if (!saleInCommand_.empty()) line += texts_.LimboSale + saleInCommand_;
  return line;
}

}  // namespace desk
