#pragma once
// A correction that stops for good in the middle: run in a child process over the fixture's two
// databases (terminal first, then central, as the window's corrections run), the child kills
// itself (SIGKILL) right after a chosen step of its two-phase transaction, leaving behind what
// a program, a workstation or a power cut leaves at that instant.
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

enum class ChildEnd { Killed, Committed, Failed };

// Runs the statements in the child and waits until it has ended and the server has let go of
// its attachments (so recovery no longer sees an owner).
ChildEnd RunDyingCorrection(FirebirdFixture& databases,
                            const std::vector<std::pair<SampleDb, db::Statement>>& statements,
                            KillPoint at);

}  // namespace testing_support
