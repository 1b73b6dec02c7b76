#include "tests/support/DyingCorrection.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "db/FirebirdDriver.h"

namespace testing_support {
namespace {

[[noreturn]] void RunChild(const FirebirdFixture& databases,
                           const std::vector<std::pair<SampleDb, db::Statement>>& statements,
                           KillPoint at) {
  ::alarm(60);  // never outlives a test that went wrong
  try {
    db::FirebirdDriver driver;
    const db::ParamList terminalParams = databases.Params(SampleDb::Terminal);
    const db::ParamList centralParams = databases.Params(SampleDb::Central);
    auto terminal = driver.Connect(terminalParams);
    auto central = driver.Connect(centralParams);
    db::TwoPhaseTransaction transaction(
        {terminal.get(), central.get()},
        {terminalParams.Value("Database"), centralParams.Value("Database")});
    transaction.OnStep = [at](db::TwoPhaseTransaction::Step step, int count) {
      if (step == at.Step && count == at.Count) ::raise(SIGKILL);
    };
    for (const auto& [which, statement] : statements)
      transaction.Execute(which == SampleDb::Terminal ? *terminal : *central, statement);
    transaction.Commit();
    ::_exit(0);
  } catch (...) {
  }
  ::_exit(1);
}

}  // namespace

ChildEnd RunDyingCorrection(FirebirdFixture& databases,
                            const std::vector<std::pair<SampleDb, db::Statement>>& statements,
                            KillPoint at) {
  const pid_t child = ::fork();
  if (child < 0) return ChildEnd::Failed;
  if (child == 0) RunChild(databases, statements, at);
  int status = 0;
  ::waitpid(child, &status, 0);
  databases.WaitUntilDetached(child);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Committed : ChildEnd::Failed;
}

}  // namespace testing_support
