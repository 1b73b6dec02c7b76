#pragma once
// The fault soak: corrections of the four kinds on sale 00002 of the sample databases, each run
// by a program (a child process) that a fault drawn at random from a table interrupts; after
// each, a fresh program instance attaches both databases (its recovery runs), queries the sale,
// and the databases are checked: for that correction either every row and exactly one history
// row, or nothing of it, and no transaction in limbo on either database. What the correction's
// program was told (done, failed, in doubt; nothing when it was killed) is checked against that:
// "done" only when written, "failed" only when nothing was written.
//
// Both programs reach the databases through relays of their own (CuttingRelay), which cut a
// connection at a chosen message. "Server restarted" is a shutdown of the soak's own database
// (gfix -shut full -force 0, then -online), which ends every attachment as a restart does,
// without touching the server others share.
#include <map>
#include <string>
#include <vector>

namespace testing_support {

enum class FaultKind {
  KillAfterStatement,
  KillAfterFirstPrepare,
  KillAfterBothPrepares,
  KillAfterFirstCommit,
  KillAtRandomInstant,
  TerminalLineCut,
  CentralLineCut,
  DatabaseShutDown,
};

const char* NameOf(FaultKind kind);

struct SoakRow {
  int Injected = 0;
  int Committed = 0;
  int RolledBack = 0;
  int LeftInLimbo = 0;  // must stay 0
  int HalfWritten = 0;  // must stay 0
  int QueryFailed = 0;  // the next query of the sale failed; must stay 0
  // What the correction's program was told, and how the in-doubt ones ended.
  int ToldDone = 0;
  int ToldFailed = 0;
  int ToldInDoubt = 0;
  int InDoubtCommitted = 0;
  int InDoubtRolledBack = 0;
  int ToldDoneNothingWritten = 0;  // must stay 0
  int ToldFailedWritten = 0;       // must stay 0
};

struct SoakResult {
  std::map<FaultKind, SoakRow> Rows;
  std::vector<std::string> Problems;  // what went wrong, one line each
  double Seconds = 0;
  // Measured on a correction without a fault: the faults are drawn over these.
  int LifeMilliseconds = 0;
  int ShutDownMilliseconds = 0;
  int TerminalMessages = 0;
  int CentralMessages = 0;
};

// Runs the corrections (the fault kinds in shuffled rounds, so every kind comes up equally
// often) with the seed of the random draws.
SoakResult RunFaultSoak(int corrections, unsigned seed);

// The tables: by fault kind, times injected, committed, rolled back, left in limbo, half
// written; then what the program was told and how that matched.
std::string SoakTable(const SoakResult& result);

}  // namespace testing_support
