#include "desk/CorrectionWrite.h"

namespace desk {

// What the operator is told follows what was committed: an error raised before the commit phase
// means that nothing was written (the transaction rolled back every part); a commit phase cut
// off is in doubt.
CorrectionOutcome WriteInOneTransaction(
    const std::function<std::vector<db::TransactionStep>()>& steps,
    const std::function<bool()>& settleHeldRows) {
  using Result = CorrectionOutcome::Result;
  CorrectionOutcome outcome;
  auto failed = [&](Result ended, const db::EDatabaseError& error) {
    outcome.Ended = ended;
    outcome.Step = error.Step();
    outcome.Database = error.Database();
    outcome.Reason = error.what();
  };
  try {
    try {
      db::ExecuteInOneTransaction(steps());
    } catch (const db::ERowsLocked&) {
      if (!settleHeldRows()) throw;
      db::ExecuteInOneTransaction(steps());
    }
    outcome.Ended = Result::Written;
  } catch (const db::ERowChanged&) {
    outcome.Ended = Result::Refused;
  } catch (const db::ERowsLocked& error) {
    failed(Result::Failed, error);
    outcome.RowsLocked = true;
  } catch (const db::ECommitInDoubt& error) {
    failed(Result::InDoubt, error);
  } catch (const db::EDatabaseError& error) {
    failed(Result::Failed, error);
  }
  return outcome;
}

}  // namespace desk
