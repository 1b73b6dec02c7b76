// The memory of one window over a long day of queries of one sale, driven at the window's keys
// as the operator does: the date typed and Enter, the terminal number typed and Enter, the sale
// number typed and Enter, and the window brought up to date. After warm-up queries (more than
// the lines the query log keeps), the heap in use (mallinfo2, every arena) and the resident
// memory (/proc/self/statm) are read at the start, the middle and the end of the measured
// queries; in the second half the query log Memo1 is emptied with clear() after each query.
// The counters give the growth of each per query, over each half and over all:
//   heap_B_per_query  the heap in use, exact to the byte: what the program still holds;
//   rss_B_per_query   resident memory, which also moves with the allocator's own caching.
// Everything is real, as in the sale query benchmarks: the local Firebird server
// (scripts/start-firebird.sh), echoes to 127.0.0.1.
#include "bench/WindowSoak.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/FrmVarnel.h"
#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "bench/BareClient.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowDoubles.h"

namespace bench {
namespace {

// The sample sale: 3 item lines.
const char* const kTypedDate = "1140315";  // the mask adds the slashes
const char* const kTerminal = "0001";
const char* const kSaleNo = "00002";
constexpr int kSaleLines = 3;

constexpr int kWarmUp = 300;

struct Memory {
  double HeapBytes = 0;
  double ResidentBytes = 0;
};

Memory MemoryNow() {
  Memory now;
  now.HeapBytes = static_cast<double>(mallinfo2().uordblks);
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  now.ResidentBytes = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
  return now;
}

// The window on the sample databases, and the sale key typed at its keys.
class TypedQuery {
 public:
  TypedQuery() { window_ = MakeBenchWindow(databases_, databases_.TerminalPath(), dialogs_); }

  // Types the key and presses Enter in each field; returns what is wrong with the outcome, or
  // the empty text.
  std::string Run() {
    testing_support::WindowControls& w = *window_;
    w.MaskEdit1->setFocus();
    w.MaskEdit1->Clear();
    w.MaskEdit1->setCursorPosition(0);
    TypeAndEnter(w.MaskEdit1, kTypedDate);
    w.Ed_Mchno->clear();
    TypeAndEnter(w.Ed_Mchno, kTerminal);
    w.Ed_Salno->clear();
    TypeAndEnter(w.Ed_Salno, kSaleNo);
    QApplication::processEvents();

    if (!dialogs_->shown.empty())
      return dialogs_->shown.back().kind + ": " + dialogs_->shown.back().text;
    if (!w.Desk().CDS_Main.Active() || w.Desk().CDS_Main.RecordCount() != 1)
      return "no sale header";
    if (!w.Desk().CDS_Mast.Active() || w.Desk().CDS_Mast.RecordCount() != kSaleLines)
      return "item lines missing";
    if (!w.Memo1->document()->lastBlock().text().endsWith(
            app::big5::ToQString(app::Texts().ConnectionOk)))
      return "the query log does not end with the connection";
    return {};
  }

  void ClearQueryLog() { window_->Memo1->clear(); }

 private:
  static void TypeAndEnter(QWidget* field, const char* text) {
    QTest::keyClicks(field, QString::fromLatin1(text));
    QTest::keyClick(field, Qt::Key_Return);
  }

  testing_support::FirebirdFixture databases_;
  std::shared_ptr<testing_support::ScriptedDialogs> dialogs_ =
      std::make_shared<testing_support::ScriptedDialogs>();
  BenchWindow window_;
};

void SetGrowth(benchmark::State& state, const char* name, const Memory& from, const Memory& to,
               int queries) {
  const std::string suffix = name;
  state.counters["heap_B_per_query" + suffix] = (to.HeapBytes - from.HeapBytes) / queries;
  state.counters["rss_B_per_query" + suffix] = (to.ResidentBytes - from.ResidentBytes) / queries;
}

void RunWindowSoak(benchmark::State& state) {
  try {
    TypedQuery query;
    for (int i = 0; i < kWarmUp; ++i) {
      if (std::string fault = query.Run(); !fault.empty()) {
        state.SkipWithError(("warm-up: " + fault).c_str());
        return;
      }
    }
    const int half = static_cast<int>(state.max_iterations / 2);
    const Memory warm = MemoryNow();
    Memory middle;
    int queries = 0;
    for (auto _ : state) {
      if (queries == half) middle = MemoryNow();
      if (std::string fault = query.Run(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
      }
      if (queries++ >= half) query.ClearQueryLog();
    }
    const Memory end = MemoryNow();
    state.counters["heap_warm_kB"] = warm.HeapBytes / 1024;
    state.counters["heap_end_kB"] = end.HeapBytes / 1024;
    state.counters["rss_warm_kB"] = warm.ResidentBytes / 1024;
    state.counters["rss_end_kB"] = end.ResidentBytes / 1024;
    SetGrowth(state, "", warm, end, queries);
    SetGrowth(state, "_1st", warm, middle, half);
    SetGrowth(state, "_2nd", middle, end, queries - half);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

void RegisterWindowSoak() {
  benchmark::RegisterBenchmark("BM_WindowSoak", RunWindowSoak)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3000);  // after 300 warm-up queries
}

}  // namespace bench
