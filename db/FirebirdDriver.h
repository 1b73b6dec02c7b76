#pragma once
// The database driver: a Firebird (InterBase dialect 3) server reached through SOCI's Firebird
// backend and the Firebird client library.
#include <memory>

#include "db/Sql.h"

namespace db {

// Opens sessions from the connection parameters `Database` (the remote form "host:path",
// "host/port:path" for another port), `User_Name` and `Password`; other parameters are
// ignored. Texts travel as the stored bytes (connection character set NONE), fixed-width
// text columns keep their trailing blanks. Every statement runs in a read-committed
// transaction of its own, committed as soon as it ran (queries in a read-only one), so a
// long-lived session always reads what other sessions committed before; between BeginReads and
// EndReads the queries share one read-only transaction instead. A statement is prepared once
// (one round trip) and kept prepared for later runs of the same text, until the end of a read
// group lets every prepared statement of the session go, so that each group prepares against
// the tables as they are then. Errors carry the server's message; never the password.
class FirebirdDriver : public ISqlDriver {
 public:
  std::unique_ptr<ISqlSession> Connect(const ParamList& params) override;
};

// The client library's handle of the attachment of a session this driver opened (an
// isc_db_handle), for a transaction over several attachments; EDatabaseError for another session.
unsigned int* FirebirdAttachment(ISqlSession& session);

}  // namespace db
