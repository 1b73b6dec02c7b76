#pragma once
// A correction that stops for good in the middle: run in a child process over the two
// databases (terminal first, then central, as the window's corrections run), the child kills
// itself (SIGKILL) right after a chosen step of its two-phase transaction, leaving behind what
// a program, a workstation or a power cut leaves at that instant.
#include <sys/types.h>

#include <functional>
#include <utility>
#include <vector>

#include "db/Sql.h"
#include "db/TwoPhaseTransaction.h"
#include "tests/support/FirebirdFixture.h"

namespace testing_support {

struct KillPoint {
  db::TwoPhaseTransaction::Step Step = db::TwoPhaseTransaction::Step::Executed;
  int Count = 0;  // after the Count-th statement, prepare or commit; 0: never (it commits)
};

struct CorrectionRun {
  // How the child attaches each database; their Database values describe the parts.
  db::ParamList Terminal, Central;
  std::vector<std::pair<SampleDb, db::Statement>> Statements;
};

// How the child ended: killed at the kill point (or by the test), or by what its transaction told
// it: committed, failed (nothing written), or in doubt (the commit phase cut off).
enum class ChildEnd { Killed, Committed, Failed, InDoubt };

// Runs the correction in the child. Once the child has attached both databases it waits to be
// released: `whileRunning`, when given, runs in this process then, with the child's id and the
// release (to kill it at an instant, to shut a database down while it works); without it, or if
// it does not release the child, the child is released at once or when it returns. Then waits
// until the child has ended and the server has let go of its attachments (so recovery sees no
// owner).
using WhileRunning = std::function<void(pid_t child, const std::function<void()>& release)>;
ChildEnd RunDyingCorrection(FirebirdFixture& databases, const CorrectionRun& run, KillPoint at,
                            const WhileRunning& whileRunning = {});
// The same over the fixture's databases as FirebirdFixture::Params names them.
ChildEnd RunDyingCorrection(FirebirdFixture& databases,
                            const std::vector<std::pair<SampleDb, db::Statement>>& statements,
                            KillPoint at);

}  // namespace testing_support
