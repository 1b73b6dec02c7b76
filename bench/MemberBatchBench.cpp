// One member card onto ten sales of ten terminals, each terminal reached through a relay of the
// benchmark's own that holds every chunk of bytes 15 ms each way (127.25.0.1 to 127.25.0.10, the
// central database on the local server as the back office's own):
//   BM_MemberBatchPair  the ten sales chosen in the search's results and "會員補登 (10 筆)"
//                       clicked until the summary shows, against the ten single member saves
//                       the window did before: for each sale its key typed and Enter, the card
//                       typed in Ed_Vip and Enter, the save button, one after the other. The
//                       counters: command_ms the batch, floor_ms the ten single saves, ratio
//                       batch / single saves (bench/PairTiming.h).
// Each run first puts the ten sales back as they were listed (no member, no history row), on
// both sides alike. Echoes are real (loopback answers at once; link detection stays off).
#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/FrmVarnel.h"
#include "app/MemberBatchPanel.h"
#include "app/QtBig5.h"
#include "app/SearchPage.h"
#include "app/WindowTexts.h"
#include "bench/BareClient.h"
#include "bench/DelayingRelay.h"
#include "bench/PairTiming.h"
#include "bench/SearchBench.h"
#include "platform/Big5.h"
#include "tests/support/FirebirdFixture.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/WindowDoubles.h"

namespace bench {
namespace {

using testing_support::SampleDb;

constexpr int kTerminals = 10;
const char* const kDay = "114/06/01";
const char* const kCard = "8800000001";

// The ten terminals behind their relays, one sale each with three lines earning points.
struct BatchWorld {
  BatchWorld() {
    for (int n = 1; n <= kTerminals; ++n) {
      const std::string address = "127.25.0." + std::to_string(n);
      relays.push_back(std::make_unique<DelayingRelay>(3050, std::chrono::milliseconds(15), address,
                                                       3050, std::string()));
      testing_support::AddTerminal(databases, TerminalNumber(n), address);
      testing_support::AddSale(databases, {TerminalNumber(n) + "00001",
                                           100,
                                           {},
                                           {},
                                           {"IV00000001", "IV00000002", "IV00000003"},
                                           kDay});
    }
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAST SET AMT = 10, POINT_YN = 'Y' WHERE SAL_DATE = :D",
                      {{"D", std::string(kDay)}});
  }

  // The sales as they were listed: no member, no history row.
  void PutBack() {
    databases.Execute(SampleDb::Terminal,
                      "UPDATE LOC_MAIN SET CST_NO = NULL, IC_CARD = NULL, TRN_CODE = 'Y'"
                      " WHERE SAL_DATE = :D",
                      {{"D", std::string(kDay)}});
    databases.Execute(SampleDb::Central, "DELETE FROM POINT_PACK_HIST WHERE SAL_DATE = :D",
                      {{"D", std::string(kDay)}});
  }

  // What is wrong with the databases after a run, or the empty text.
  std::string Fault() {
    const db::RowSet written = databases.Query(
        SampleDb::Terminal, "SELECT COUNT(*) FROM LOC_MAIN WHERE SAL_DATE = :D AND CST_NO = :C",
        {{"D", std::string(kDay)}, {"C", std::string(kCard)}});
    const db::RowSet history =
        databases.Query(SampleDb::Central,
                        "SELECT COUNT(*) FROM POINT_PACK_HIST WHERE SAL_DATE = :D AND I_POINT = 30",
                        {{"D", std::string(kDay)}});
    if (written.Rows.at(0).at(0).Number != kTerminals ||
        history.Rows.at(0).at(0).Number != kTerminals)
      return "not every sale written with its history row";
    return {};
  }

  testing_support::FirebirdFixture databases;
  std::vector<std::unique_ptr<DelayingRelay>> relays;
};

BatchWorld& World() {
  static BatchWorld world;
  return world;
}

std::string LastDialog(const testing_support::ScriptedDialogs& dialogs) {
  return dialogs.shown.empty() ? std::string()
                               : dialogs.shown.back().kind + ": " + dialogs.shown.back().text;
}

// A window of its own on the batch's databases, on the day of the sales, with scripted dialogs.
class WindowOnTheDay {
 protected:
  explicit WindowOnTheDay(BatchWorld& world) : world_(world) {
    window_ = MakeBenchWindow(world.databases, world.databases.TerminalPath(), dialogs_);
    window_->MaskEdit1->setText(QString::fromLatin1(kDay));
  }

  BatchWorld& world_;
  std::shared_ptr<testing_support::ScriptedDialogs> dialogs_ =
      std::make_shared<testing_support::ScriptedDialogs>();
  BenchWindow window_;
};

// The batch: the day searched over the ten terminals once, every sale found chosen; each run
// clicks the button and waits for the summary.
class BatchCommand : WindowOnTheDay {
 public:
  explicit BatchCommand(BatchWorld& world) : WindowOnTheDay(world) {
    app::SearchPage& page = *window_->TabSheet5;
    window_->PageControl1->setCurrentWidget(&page);
    const testing_support::SearchPageControls& controls = window_->Search;
    controls.Ed_Terminals->setText("0001-0010");
    controls.Button_Search->click();
    if (!QTest::qWaitFor([&] { return !page.Searching(); }, 60000))
      throw std::runtime_error("the search did not end");
    if (controls.Grid_Found->model()->rowCount() != kTerminals)
      throw std::runtime_error("the search did not find the ten sales");
    controls.Grid_Found->selectAll();
    controls.Batch_Found.Ed_BatchCard->setText(kCard);
  }

  std::string Run() {
    world_.PutBack();
    const testing_support::BatchControls& panel = window_->Search.Batch_Found;
    QTest::mouseClick(panel.Button_BatchMember, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !panel.Panel().Running(); }, 60000))
      return "the batch did not end";
    const std::string summary = app::big5::FromQString(panel.Label_BatchState->text());
    if (summary != app::big5::Arg(app::Texts().BatchSummary, {"10", "0", "0"}))
      return "summary: " + platform::big5::ToUtf8(summary);
    return world_.Fault();
  }
};

// The ten single member saves, as the operator does them through the window.
class SingleSaves : WindowOnTheDay {
 public:
  explicit SingleSaves(BatchWorld& world) : WindowOnTheDay(world) {}

  std::string Run() {
    world_.PutBack();
    for (int n = 1; n <= kTerminals; ++n) {
      dialogs_->shown.clear();
      window_->Ed_Mchno->SetText(TerminalNumber(n));
      window_->Ed_Salno->SetText("00001");
      QTest::keyClick(window_->Ed_Salno, Qt::Key_Return);
      if (window_->Desk().CDS_Main.RecordCount() != 1)
        return "sale " + TerminalNumber(n) + " not loaded";
      window_->Ed_Vip->SetText(kCard);
      QTest::keyClick(window_->Ed_Vip, Qt::Key_Return);
      QTest::mouseClick(window_->SpeedButton2, Qt::LeftButton);
      if (LastDialog(*dialogs_) !=
          "information: " + platform::big5::ToUtf8(app::Texts().ChangeDone))
        return "save of " + TerminalNumber(n) + ": " + LastDialog(*dialogs_);
    }
    return world_.Fault();
  }
};

void RunMemberBatchPair(benchmark::State& state) {
  try {
    BatchWorld& world = World();
    SingleSaves singles(world);
    BatchCommand batch(world);
    TimePairs(state, batch, singles);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// Registered with the others before main runs them.
benchmark::internal::Benchmark* const kMemberBatchPair =
    benchmark::RegisterBenchmark("BM_MemberBatchPair", RunMemberBatchPair)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);

}  // namespace
}  // namespace bench
