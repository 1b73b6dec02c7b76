#pragma once
// The write of one correction: its statements in one two-phase transaction over the terminal
// and the central database, rows held by a transaction in limbo settled and the statements run
// once more, and the outcome told by what the databases hold. The sale desk writes the loaded
// sale's corrections through it, and a member batch each of its sales on attachments of its own.
#include <functional>
#include <vector>

#include "db/TwoPhaseTransaction.h"
#include "desk/SaleDesk.h"

namespace desk {

// Runs the statements `steps` makes (made again for the second run). When a statement meets rows
// another transaction holds, `settleHeldRows` is called: true when it settled a transaction in
// limbo (or found it ended meanwhile), and the statements then run once more; otherwise the
// correction failed on held rows.
// Never raises a database error: a refusal (a row changed since it was read), a failure before
// the commit phase (nothing written) and a commit phase cut off (in doubt) are outcomes. The
// outcome's ReloadFailure is left to the caller.
CorrectionOutcome WriteInOneTransaction(
    const std::function<std::vector<db::TransactionStep>()>& steps,
    const std::function<bool()>& settleHeldRows);

}  // namespace desk
