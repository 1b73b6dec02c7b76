#pragma once
// Settles the transactions in limbo that the program's two-phase corrections left behind when
// the program, the workstation, a line or a server stopped between the two phases, without an
// administrator and without asking the operator.
//
// The program's transactions are found in RDB$TRANSACTIONS (state 1, in limbo) by their
// description (TransactionDescription): only those with a part on the central database are the
// program's. The other parts are looked up on their own databases, attached with the same login:
// a row in state 2 or 3 is a part that recovery committed or rolled back; a part committed in
// the normal way has no row any more. A part without a row is told apart from one that never
// prepared by the order of the phases: every part prepares, then commits, in the order of the
// description, and a commit that fails stops the commits after it. So a part without a row
// before a part in limbo has committed; one after it never prepared.
//
// The rule: some part committed -> every part still in limbo commits; no part committed ->
// every part in limbo rolls back (the operator was never told the correction was done). A
// transaction is left alone while its owner's attachment still exists (MON$TRANSACTIONS: its
// program may still be committing it), while no part is known to have committed and some
// database cannot be reached, and whenever the login cannot see every attachment (only SYSDBA,
// the database's owner and RDB$ADMIN can): such a login cannot tell a live owner from a dead one.
//
// On a database without transactions in limbo recovery costs one count of RDB$TRANSACTIONS (one
// round trip on Firebird), and nothing else; it never uses isc_info_limbo, which waits on
// transactions whose owner lives.
#include <string>
#include <vector>

#include "db/Sql.h"
#include "db/TransactionDescription.h"

namespace db {

// One transaction recovery settled.
struct LimboResolution {
  bool Committed = false;              // else rolled back
  std::vector<TransactionPart> Parts;  // every part, in prepare order
};

struct RecoveryReport {
  std::vector<LimboResolution> Resolved;
  int Left = 0;  // the program's transactions left in limbo for a later attempt
  // There are transactions in limbo, but the login cannot see every attachment: none settled.
  bool NeedsAdministrator = false;
  // Listed in limbo, but no longer in limbo when recovery came to settle them: the server or
  // another recovery ended them meanwhile (as when their program died a moment ago).
  int EndedMeanwhile = 0;

  // Rows those transactions held may be free now: a statement that met them may run once more.
  bool RowsMayBeFree() const { return !Resolved.empty() || EndedMeanwhile > 0; }
};

class LimboRecovery {
 public:
  // `login` gives the User_Name and Password the other databases are attached with;
  // `centralLocation` is the central database as the program attaches it ("address:path").
  LimboRecovery(ISqlDriver& driver, ParamList login, std::string centralLocation);

  // Settles the program's transactions in limbo on the database of the session (a session of
  // the Firebird driver), attached as `location`. Errors of the session's own database are
  // raised; a database of another part that cannot be reached leaves its transaction alone.
  RecoveryReport Recover(ISqlSession& session, const std::string& location);

 private:
  struct Settlement;
  ISqlDriver& driver_;
  ParamList login_;
  std::string centralLocation_;
};

}  // namespace db
