#pragma once
// The database driver: a Firebird (InterBase dialect 3) server reached through the Firebird
// client library.
#include <chrono>
#include <memory>

#include "db/FirebirdAttachment.h"
#include "db/Sql.h"

namespace db {

// Opens sessions from the connection parameters `Database` (the remote form "host:path",
// "host/port:path" for another port), `User_Name` and `Password` (any bytes, up to 255); other
// parameters are ignored. No wait on the network is unbounded (see firebird::Attachment): the
// TCP connect gives up after the connect time-out, the login and every call on a session after
// the call time-out, which abandons the session (Connected and Abandoned tell); what an abandoned
// session kept (its transaction, its prepared statements) is let go without a call. Texts travel
// as the stored bytes (connection character set NONE), fixed-width text columns keep their
// trailing blanks.
//
// Reads run in one read-only, read-committed transaction that the session starts at its first
// read and keeps open, so a query pays neither a start nor a commit; each statement still reads
// every row committed before it ran. Firebird 3 starts a read-only read-committed transaction as
// already committed (the oldest active and oldest snapshot transaction move past it), so keeping
// it holds back no garbage collection. A read that fails lets the transaction go; the next one
// starts another. Statements on the monitoring tables (MON$), whose snapshot Firebird keeps for
// a transaction's life, run in a transaction of their own. Statements that change rows run in a
// writing transaction of their own, committed at once (corrections use TwoPhaseTransaction).
//
// A statement is prepared once (one round trip) and kept prepared for later runs of the same
// text. A kept statement goes on showing the tables as they were at its prepare, so the first
// read of each group (BeginReads) that finds statements kept from before first compares the
// tables' stamp (firebird::SchemaStamp, one round trip) with the one read last and prepares every
// statement again when it changed. A count (Count) reads the stamp along at no cost.
// While kept, a prepared statement holds its tables in use on the server (Firebird 3): another
// attachment can add or drop their columns, but dropping one of the tables waits, or fails with
// "object TABLE ... is in use", until the session lets the statement go or is closed. Errors carry
// the server's message; never the password.
class FirebirdDriver : public ISqlDriver {
 public:
  std::unique_ptr<ISqlSession> Connect(const ParamList& params) override;
  void SetTimeouts(const NetTimeouts& timeouts) override { timeouts_ = timeouts; }

 private:
  NetTimeouts timeouts_;
};

// The end of the program's use of the database client library, at one known point: made first
// in main, it goes after the window, its searches and every connection, and ends the library's
// use there (firebird::EndClientLibrary): attachments still open and attaches under way are cut
// and the threads still inside the library leave it (within the bound). Then the process ends at
// once (std::_Exit, status 0, output flushed), without the library's shutdown, which its
// destructor at exit would run and which crashed after aborted attachments: the servers drop
// the cut connections by themselves, and everything of the program's own (the settings file,
// the connections it closed in order) is done before.
class ClientLibraryEnd {
 public:
  static constexpr std::chrono::milliseconds kBound{2000};
  ClientLibraryEnd() = default;
  ~ClientLibraryEnd();
  ClientLibraryEnd(const ClientLibraryEnd&) = delete;
  ClientLibraryEnd& operator=(const ClientLibraryEnd&) = delete;
};

// The attachment of a session this driver opened, for a transaction over several attachments;
// EDatabaseError for another session.
firebird::Attachment& AttachmentOf(ISqlSession& session);

}  // namespace db
