#pragma once
// Reaching a point-of-sale terminal: its address from the central table of terminals
// (Mch_Item), the echoes that tell whether its link is good, and an attachment to its sales
// database at that address.
//
// The sale query of the window reaches one terminal step by step on its own connections
// (LookUp, CheckLink, Attach); other work reaches terminals in one blocking call each (Reach),
// each on an attachment of its own. An instance keeps the state of its last reach and is used by
// one thread at a time; instances share nothing, so threads each reaching with their own
// instance (and their own echo client) run side by side. Nothing here needs an event loop. The
// driver may be shared (its Connect is safe from several threads once its bounds are set); a
// connection (the central one given to Reach, an attachment) is used by one thread at a time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/DataSet.h"
#include "db/Sql.h"
#include "db/SqlConnection.h"
#include "platform/EchoClient.h"
#include "platform/IniFile.h"

namespace desk {

// A link check sends this many echoes, one after the other, each waiting this long.
inline constexpr int kLinkEchoes = 4;
inline constexpr int kEchoWaitMs = 1000;

// What reaching a terminal takes from the settings and the operator.
struct ReachSettings {
  // The path of the sales database on every terminal, as the terminal's server sees it (Ed_LOC).
  std::string PosLoc;
  // Link detection (CheckBox1): a bad last echo stops the reach. Off, the echoes are still sent
  // and reported, and the link counts as good.
  bool LinkDetection = false;
  // The bounds of the connect and of every call (CONNECT_TIMEOUT, NET_TIMEOUT). They are the
  // driver's: given to it once (ISqlDriver::SetTimeouts) before any thread reaches through it,
  // they bound every attachment it opens.
  db::NetTimeouts Timeouts;
};

// POS_LOC, CONNECT_TIMEOUT and NET_TIMEOUT of morlan.ini [default]: a missing path gives
// defaultPosLoc, a missing, unreadable or non-positive bound keeps its default.
ReachSettings ReadReachSettings(platform::TIniFile& morlan, const std::string& defaultPosLoc);

// The database of a terminal in the remote form: address, ":", path, nothing between them.
std::string TerminalDatabase(const std::string& address, const std::string& posLoc);

// The parameters of a terminal connection (those it had, with the query's settings): the
// database, the user name and password of the central connection's login, and the fixed ones.
db::ParamList TerminalParams(db::ParamList params, const std::string& database,
                             const db::ParamList& login);

// The user name and password of a connection's parameters (the central one's, as its profile
// gave them when it opened).
db::ParamList LoginOf(const db::TSQLConnection& connection);

// How far a reach came.
enum class ReachOutcome {
  Reached,       // the attachment is open
  NotFound,      // no Mch_Item row of that number, or its MCH_IP empty
  LookupFailed,  // the central database could not be read
  EchoFailed,    // an echo could not be sent at all
  LinkFailed,    // link detection on and the last echo not good
  AttachFailed,  // the terminal's database could not be attached
};

// One echo of a link check: what the echo client reported and the echo log's line for it.
struct EchoReport {
  platform::TReplyStatus Status;
  std::string Line;
};

struct ReachResult {
  std::string Terminal;  // MCH_NO as asked
  std::string Address;   // MCH_IP, when found
  std::string Database;  // address:path, when found
  std::vector<EchoReport> Echoes;
  bool LinkOK = false;  // after the rule: the last echo, or true with link detection off
  ReachOutcome Outcome = ReachOutcome::NotFound;
  // For every outcome but Reached: the driver's or echo client's message, or for LinkFailed the
  // window's warning text without its closing words (address:path).
  std::string Reason;
  // Open when Reached; its own, closed when the result goes.
  std::unique_ptr<db::TSQLConnection> Attachment;

  bool Reached() const { return Outcome == ReachOutcome::Reached; }
};

class TerminalReach {
 public:
  // Called once per echo, inside the echo call, after the reach took the echo's outcome.
  using EchoObserver = std::function<void(const EchoReport& echo)>;
  // Called for every attachment a reach makes before it opens (hooks such as recovery).
  using AttachmentSetup = std::function<void(db::TSQLConnection& attachment)>;

  TerminalReach(std::shared_ptr<db::ISqlDriver> driver,
                std::shared_ptr<platform::IEchoClient> echo);

  // The state of the last reach, as the window names it: the terminal's address from its last
  // lookup (kept when a lookup finds none), the outcome of the last echo (true after a check with
  // link detection off), the echoes completed in the current check (0 before the first).
  const std::string& TerminalIP() const { return terminalIP_; }
  bool LinkOK() const { return linkOK_; }
  int EchoCount() const { return echoCount_; }

  // Reads the terminal's MCH_IP through `lookup`, a data set on the central connection (opened
  // on first use). Empty when there is no row or its address is empty; TerminalIP is set only
  // when one is found. Raises the driver's error when the central database cannot be read.
  std::string LookUp(db::TSQLDataSet& lookup, const std::string& mchNo);

  // Sends kLinkEchoes echoes to TerminalIP, each reported to `onEcho`, and returns LinkOK by the
  // rule: the last echo decides, and with link detection off the link is good. An echo that
  // cannot be sent raises the echo client's error at once.
  bool CheckLink(bool linkDetection, const EchoObserver& onEcho = {});

  // Points `terminal` at `database` with the central login and opens it. An attachment already
  // open on the same parameters is kept unless `fresh` is set; otherwise it is closed first.
  static void Attach(db::TSQLConnection& terminal, const std::string& database,
                     const db::ParamList& login, bool fresh);

  void SetAttachmentSetup(AttachmentSetup setup) { setup_ = std::move(setup); }

  // The whole reach of one terminal in one blocking call, on an attachment of its own: the
  // lookup on `central`, the link check, the attachment with the central login. Never raises:
  // every failure is an outcome with its reason.
  ReachResult Reach(db::TSQLConnection& central, const std::string& mchNo,
                    const ReachSettings& settings, const EchoObserver& onEcho = {});
  // The same from an address already known, with the login of the central connection.
  ReachResult ReachAddress(const std::string& address, const db::ParamList& login,
                           const ReachSettings& settings, const EchoObserver& onEcho = {});

 private:
  // The echo client's reply event: the echo's outcome is the link's, its line goes to `onEcho`.
  void IdIcmpClient1Reply(const platform::TReplyStatus& AReplyStatus, const EchoObserver& onEcho);

  std::shared_ptr<db::ISqlDriver> driver_;
  std::shared_ptr<platform::IEchoClient> echo_;
  AttachmentSetup setup_;
  std::string terminalIP_;
  bool linkOK_ = false;
  int echoCount_ = 0;
};

}  // namespace desk
