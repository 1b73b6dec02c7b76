/*
 * Takes a terminal from its number to an open database connection. Reach looks the address up on
 * the central connection and hands it to ReachAddress, which sends the echoes, applies the link
 * rule and then attaches; a step that fails ends the reach. The address, the last echo's outcome
 * and the echo count are members, shared by the lookup, the link check and the reply handler.
 * Standard exceptions of the lookup, the echoes and the attachment become outcomes in the result,
 * while LookUp, CheckLink and Attach called directly let them through.
 */
#include "desk/TerminalReach.h"

#include <exception>
#include <utility>

#include "db/Catalogue.h"
#include "desk/EchoLog.h"

namespace desk {
namespace {

// Gives the echo client a reply handler for its lifetime, the one it had before afterwards.
class ReplyHandlerFor {
 public:
  ReplyHandlerFor(platform::IEchoClient& echo, platform::IEchoClient::ReplyHandler handler)
      : echo_(echo), before_(std::exchange(echo.OnReply, std::move(handler))) {}
  // Runs also when an echo raises, so no handler is left behind that refers to a finished call's
  // observer.
  ~ReplyHandlerFor() { echo_.OnReply = std::move(before_); }
  ReplyHandlerFor(const ReplyHandlerFor&) = delete;
  ReplyHandlerFor& operator=(const ReplyHandlerFor&) = delete;

 private:
  platform::IEchoClient& echo_;
  platform::IEchoClient::ReplyHandler before_;
};

}  // namespace

ReachSettings ReadReachSettings(platform::TIniFile& morlan, const std::string& defaultPosLoc) {
  ReachSettings settings;
  settings.PosLoc = morlan.ReadString("default", "POS_LOC", defaultPosLoc);
  // Zero or a negative number counts as not set: a NET_TIMEOUT of 0 leaves CallSeconds at the
  // default it was built with.
  auto bound = [&](const char* key, int fallback) {
    const int seconds = morlan.ReadInteger("default", key, fallback);
    return seconds > 0 ? seconds : fallback;
  };
  settings.Timeouts.ConnectSeconds = bound("CONNECT_TIMEOUT", settings.Timeouts.ConnectSeconds);
  settings.Timeouts.CallSeconds = bound("NET_TIMEOUT", settings.Timeouts.CallSeconds);
  return settings;
}

std::string TerminalDatabase(const std::string& address, const std::string& posLoc) {
  return address + ":" + posLoc;
}

db::ParamList TerminalParams(db::ParamList params, const std::string& database,
                             const db::ParamList& login) {
  params.SetValue("DriverName", "Interbase");
  params.SetValue("Database", database);
  params.SetValue("RoleName", "RoleName");
  params.SetValue("User_Name", login.Value("User_Name"));
  params.SetValue("Password", login.Value("Password"));
  params.SetValue("ServerCharSet", "");
  params.SetValue("SQLDialect", "3");
  params.SetValue("BlobSize", "-1");
  params.SetValue("CommitRetain", "False");
  params.SetValue("WaitOnLocks", "True");
  params.SetValue("ErrorResourceFile", "");
  params.SetValue("LocaleCode", "0000");
  params.SetValue("Interbase TransIsolation", "ReadCommited");
  params.SetValue("Trim Char", "False");
  return params;
}

db::ParamList LoginOf(const db::TSQLConnection& connection) {
  db::ParamList login;
  login.SetValue("User_Name", connection.Params.Value("User_Name"));
  login.SetValue("Password", connection.Params.Value("Password"));
  return login;
}

TerminalReach::TerminalReach(std::shared_ptr<db::ISqlDriver> driver,
                             std::shared_ptr<platform::IEchoClient> echo)
    : driver_(std::move(driver)), echo_(std::move(echo)) {}

std::string TerminalReach::LookUp(db::TSQLDataSet& lookup, const std::string& mchNo) {
  lookup.Close();
  lookup.SetCommandText(db::catalogue::TerminalByNumber(mchNo));
  lookup.Open();
  std::string address = lookup.FieldByName("MCH_IP").AsString();
  if (!address.empty()) terminalIP_ = address;
  return address;
}

bool TerminalReach::CheckLink(bool linkDetection, const EchoObserver& onEcho) {
  echo_->Host = terminalIP_;
  echo_->ReceiveTimeout = kEchoWaitMs;
  const ReplyHandlerFor handler(*echo_, [&](const platform::TReplyStatus& status) {
    IdIcmpClient1Reply(status, onEcho);
  });
  // The counter is a member because the reply handler numbers the echo with it: during the third
  // Ping it is 2 and the line gets 3.
  for (echoCount_ = 0; echoCount_ < kLinkEchoes; ++echoCount_) echo_->Ping();
  // Set after the echoes, since each reply overwrites linkOK_; with detection on, three bad echoes
  // and then a good one still give true.
  if (!linkDetection) linkOK_ = true;
  return linkOK_;
}

void TerminalReach::IdIcmpClient1Reply(const platform::TReplyStatus& AReplyStatus,
                                       const EchoObserver& onEcho) {
  linkOK_ = IsGoodEcho(AReplyStatus);
  if (onEcho) onEcho({AReplyStatus, EchoLogLine(AReplyStatus, terminalIP_, echoCount_ + 1)});
}

void TerminalReach::Attach(db::TSQLConnection& terminal, const std::string& database,
                           const db::ParamList& login, bool fresh) {
  // Built on the connection's own parameters, so entries not set here stay and a second call with
  // the same database and login compares equal.
  db::ParamList params = TerminalParams(terminal.Params, database, login);
  if (fresh || !(params == terminal.Params)) {
    terminal.Close();
    terminal.Params = std::move(params);
  }
  terminal.Open();
}

ReachResult TerminalReach::Reach(db::TSQLConnection& central, const std::string& mchNo,
                                 const ReachSettings& settings, const EchoObserver& onEcho) {
  std::string address;
  try {
    db::TSQLDataSet lookup("SQLDataSet1", central);
    address = LookUp(lookup, mchNo);
  } catch (const std::exception& error) {
    ReachResult result;
    result.Terminal = mchNo;
    result.Outcome = ReachOutcome::LookupFailed;
    result.Reason = error.what();
    return result;
  }
  if (address.empty()) {
    ReachResult result;
    result.Terminal = mchNo;
    result.Outcome = ReachOutcome::NotFound;
    return result;
  }
  // The login is read after the lookup, which opens the central connection if it was not open yet.
  ReachResult result = ReachAddress(address, LoginOf(central), settings, onEcho);
  result.Terminal = mchNo;
  return result;
}

ReachResult TerminalReach::ReachAddress(const std::string& address, const db::ParamList& login,
                                        const ReachSettings& settings, const EchoObserver& onEcho) {
  ReachResult result;
  // CheckLink takes its host from this member, so it must be set even when no lookup ran before.
  terminalIP_ = address;
  result.Address = address;
  result.Database = TerminalDatabase(address, settings.PosLoc);
  // Only std::exception becomes an outcome; a hook can end the reach by throwing another type, as
  // the terminal search does with ReachStopped.
  try {
    CheckLink(settings.LinkDetection, [&](const EchoReport& echo) {
      result.Echoes.push_back(echo);
      if (onEcho) onEcho(echo);
    });
  } catch (const std::exception& error) {
    result.LinkOK = linkOK_;
    result.Outcome = ReachOutcome::EchoFailed;
    result.Reason = error.what();
    return result;
  }
  result.LinkOK = linkOK_;
  if (!result.LinkOK) {
    result.Outcome = ReachOutcome::LinkFailed;
    result.Reason = result.Database;
    return result;
  }
  auto attachment = std::make_unique<db::TSQLConnection>("SQLCon_Loc", driver_);
  // Must come before Attach, so that a hook such as AfterOpen is in place when the connection
  // opens.
  if (setup_) setup_(*attachment);
  try {
    Attach(*attachment, result.Database, login, true);
  } catch (const std::exception& error) {
    result.Outcome = ReachOutcome::AttachFailed;
    result.Reason = error.what();
    return result;
  }
  // Handed over only once open, so Attachment stays null for the other outcomes.
  result.Attachment = std::move(attachment);
  result.Outcome = ReachOutcome::Reached;
  return result;
}

}  // namespace desk
