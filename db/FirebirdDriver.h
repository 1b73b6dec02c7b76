#pragma once
// The database driver: a Firebird (InterBase dialect 3) server reached through the Firebird
// client library.
#include <memory>

#include "db/FirebirdAttachment.h"
#include "db/Sql.h"

namespace db {

// Opens sessions from the connection parameters `Database` (the remote form "host:path",
// "host/port:path" for another port), `User_Name` and `Password` (any bytes, up to 255); other
// parameters are ignored. No wait on the network is unbounded (see firebird::TAttachment): the
// TCP connect gives up after the connect time-out, the login and every call on a session after
// the call time-out, which abandons the session (Connected and Abandoned tell). Texts travel as the
// stored bytes (connection character set NONE), fixed-width text columns keep their trailing
// blanks. Every statement runs in a read-committed transaction of its own, committed as soon as it
// ran (queries in a read-only one), so a long-lived session always reads what other sessions
// committed before; between BeginReads and EndReads the queries share one read-only transaction
// instead. A statement is prepared once (one round trip) and kept prepared for later runs of the
// same text, until the end of a read group lets every prepared statement of the session go, so that
// each group prepares against the tables as they are then. Errors carry the server's message; never
// the password.
class FirebirdDriver : public ISqlDriver {
 public:
  std::unique_ptr<ISqlSession> Connect(const ParamList& params) override;
  void SetTimeouts(const TNetTimeouts& timeouts) override { timeouts_ = timeouts; }

 private:
  TNetTimeouts timeouts_;
};

// The attachment of a session this driver opened, for a transaction over several attachments;
// EDatabaseError for another session.
firebird::TAttachment& FirebirdAttachment(ISqlSession& session);

}  // namespace db
