/*
 * Forks a child that attaches both databases, reports this through one pipe and waits at another
 * until the parent releases it. The child then runs the statements in one two-phase transaction
 * and raises SIGKILL when the step and count of the kill point come up. Its exit status carries
 * the outcome back. The parent turns it into a ChildEnd after reaping the child and waiting for
 * its attachments to go.
 */
#include "tests/support/DyingCorrection.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "db/FirebirdDriver.h"

namespace testing_support {
namespace {

constexpr int kInDoubtExit = 2;

[[noreturn]] void RunChild(const CorrectionRun& run, KillPoint at, int attached, int go) {
  ::alarm(60);  // never outlives a test that went wrong
  try {
    db::FirebirdDriver driver;
    auto terminal = driver.Connect(run.Terminal);
    auto central = driver.Connect(run.Central);
    char done = 1;
    [[maybe_unused]] const ssize_t written = ::write(attached, &done, 1);
    [[maybe_unused]] const ssize_t released = ::read(go, &done, 1);
    db::TwoPhaseTransaction transaction(
        {terminal.get(), central.get()},
        {run.Terminal.Value("Database"), run.Central.Value("Database")});
    // With {Prepared, 1} the child dies after the first prepare, before it asks for the second.
    transaction.OnStep = [at](db::TwoPhaseTransaction::Step step, int count) {
      if (step == at.Step && count == at.Count) ::raise(SIGKILL);
    };
    for (const auto& [which, statement] : run.Statements)
      transaction.Execute(which == SampleDb::Terminal ? *terminal : *central, statement);
    transaction.Commit();
    ::_exit(0);
  } catch (const db::ECommitInDoubt&) {
    ::_exit(kInDoubtExit);
  } catch (...) {
  }
  ::_exit(1);
}

}  // namespace

ChildEnd RunDyingCorrection(FirebirdFixture& databases, const CorrectionRun& run, KillPoint at,
                            const WhileRunning& whileRunning) {
  // A child that could not attach is gone before it is released: its pipe then has no reader.
  std::signal(SIGPIPE, SIG_IGN);
  int attached[2], go[2];
  if (::pipe(attached) != 0) return ChildEnd::Failed;
  if (::pipe(go) != 0) return ChildEnd::Failed;
  const pid_t child = ::fork();
  if (child < 0) return ChildEnd::Failed;
  if (child == 0) {
    ::close(attached[0]);
    ::close(go[1]);
    // RunChild leaves through _exit, so the child never reaches the parent's code below or runs
    // its destructors.
    RunChild(run, at, attached[1], go[0]);
  }
  ::close(attached[1]);
  ::close(go[0]);
  char done = 0;
  // Returns on the child's byte, or at end of file if the child died first. The latter needs the
  // parent's own write end closed beforehand.
  [[maybe_unused]] const ssize_t got = ::read(attached[0], &done, 1);
  ::close(attached[0]);
  int gate = go[1];
  const std::function<void()> release = [&gate] {
    if (gate < 0) return;
    const char go = 1;
    [[maybe_unused]] const ssize_t written = ::write(gate, &go, 1);
    ::close(gate);
    // Marks the gate as used, so the release after whileRunning does nothing if the callback has
    // already released.
    gate = -1;
  };
  if (whileRunning) whileRunning(child, release);
  release();
  int status = 0;
  ::waitpid(child, &status, 0);
  databases.WaitUntilDetached(child);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ChildEnd::Committed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kInDoubtExit) return ChildEnd::InDoubt;
  return ChildEnd::Failed;
}

ChildEnd RunDyingCorrection(FirebirdFixture& databases,
                            const std::vector<std::pair<SampleDb, db::Statement>>& statements,
                            KillPoint at) {
  return RunDyingCorrection(
      databases,
      {databases.Params(SampleDb::Terminal), databases.Params(SampleDb::Central), statements}, at);
}

}  // namespace testing_support
