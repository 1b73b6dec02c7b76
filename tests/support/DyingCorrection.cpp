#include "tests/support/DyingCorrection.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "db/FirebirdDriver.h"

namespace testing_support {
namespace {

[[noreturn]] void RunChild(const CorrectionRun& run, KillPoint at, int attached) {
  ::alarm(60);  // never outlives a test that went wrong
  try {
    db::FirebirdDriver driver;
    auto terminal = driver.Connect(run.Terminal);
    auto central = driver.Connect(run.Central);
    const char done = 1;
    [[maybe_unused]] const ssize_t written = ::write(attached, &done, 1);
    db::TwoPhaseTransaction transaction(
        {terminal.get(), central.get()},
        {run.Terminal.Value("Database"), run.Central.Value("Database")});
    transaction.OnStep = [at](db::TwoPhaseTransaction::Step step, int count) {
      if (step == at.Step && count == at.Count) ::raise(SIGKILL);
    };
    for (const auto& [which, statement] : run.Statements)
      transaction.Execute(which == SampleDb::Terminal ? *terminal : *central, statement);
    transaction.Commit();
    ::_exit(0);
  } catch (...) {
  }
  ::_exit(1);
}

}  // namespace

ChildEnd RunDyingCorrection(FirebirdFixture& databases, const CorrectionRun& run, KillPoint at,
                            const std::function<void(pid_t child)>& whileRunning) {
  int attached[2];
  if (::pipe(attached) != 0) return ChildEnd::Failed;
  const pid_t child = ::fork();
  if (child < 0) return ChildEnd::Failed;
  if (child == 0) {
    ::close(attached[0]);
    RunChild(run, at, attached[1]);
  }
  ::close(attached[1]);
  char done = 0;
  [[maybe_unused]] const ssize_t got = ::read(attached[0], &done, 1);
  ::close(attached[0]);
  if (whileRunning) whileRunning(child);
  int status = 0;
  ::waitpid(child, &status, 0);
  databases.WaitUntilDetached(child);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Committed : ChildEnd::Failed;
}

ChildEnd RunDyingCorrection(FirebirdFixture& databases,
                            const std::vector<std::pair<SampleDb, db::Statement>>& statements,
                            KillPoint at) {
  return RunDyingCorrection(
      databases,
      {databases.Params(SampleDb::Terminal), databases.Params(SampleDb::Central), statements}, at);
}

}  // namespace testing_support
