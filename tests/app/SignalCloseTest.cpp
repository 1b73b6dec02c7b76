// A close signal that comes while the operator saves a member card: the save, its message box
// included, runs to its end first, then the window closes as by its close button. The signal is
// given as platform::CatchCloseSignals gives it, one byte on a pipe; the real signals are tested
// on the real program (scripts/test-signals.sh).
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>

#include "app/SignalClose.h"
#include "tests/support/SaleWindowFixture.h"

namespace {

using testing_support::SampleDb;

// Counts the history rows of the sale at the moment the window gets its close.
class CloseWatch final : public QObject {
 public:
  explicit CloseWatch(std::function<std::string()> rows) : rows_(std::move(rows)) {}
  std::optional<std::string> RowsAtClose;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) RowsAtClose = rows_();
    return false;
  }

 private:
  std::function<std::string()> rows_;
};

class SignalCloseTest : public testing_support::SaleWindowFixture {
 protected:
  SignalCloseTest() {
    services.Dialogs = nullptr;  // Qt's message boxes, as the program shows them
    EXPECT_EQ(::pipe(pipe_), 0);
  }
  ~SignalCloseTest() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  void Signal() { ASSERT_EQ(::write(pipe_[1], "\x0f", 1), 1); }
  int pipe_[2] = {-1, -1};
};

// The signal is waiting when the click comes: the save's wait cursor lets it through, so the
// close is asked for while the save is under way and inside its "done" box.
TEST_F(SignalCloseTest, ASignalDuringAMemberSaveClosesTheWindowAfterTheSaleIsWhole) {
  ASSERT_TRUE(dynamic_cast<app::Application*>(QCoreApplication::instance()))
      << "the tests run under the program's own application";
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/15", "0001", "00001");
  EnterCard("12345");
  ASSERT_TRUE(w.SpeedButton2->isEnabled());
  const auto historyRows = [this] {
    return Value(SampleDb::Central, "SELECT COUNT(*) FROM POINT_PACK_HIST");
  };
  CloseWatch watch(historyRows);
  w.Form().installEventFilter(&watch);
  const app::SignalClose signalClose(pipe_[0], w.Form());

  Signal();
  QTest::mouseClick(w.SpeedButton2, Qt::LeftButton);  // returns once its "done" box is closed
  QTRY_VERIFY_WITH_TIMEOUT(!w.Form().isVisible(), 10000);

  ASSERT_TRUE(watch.RowsAtClose.has_value());
  EXPECT_EQ(*watch.RowsAtClose, "1") << "the window closed before the save had written";
  EXPECT_EQ(
      Value(SampleDb::Terminal,
            "SELECT CST_NO FROM LOC_MAIN WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'"),
      "12345");
  EXPECT_EQ(historyRows(), "1");
  EXPECT_NE(ReadSettings("FormPointPack.ini").find("PRINTER="), std::string::npos)
      << "FormClose ran";

  // The next start: its query leaves no transaction in limbo on either database.
  DestroyWindow();
  Create();
  QuerySale("114/03/15", "0001", "00001");
  for (SampleDb which : {SampleDb::Terminal, SampleDb::Central})
    EXPECT_EQ(Value(which, "SELECT COUNT(*) FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_STATE = 1"),
              "0");
}

// A box asking a question when the signal comes is answered No, as its escape button does: the
// member card already on the sale stays, and the window closes.
TEST_F(SignalCloseTest, AQuestionOpenWhenTheSignalComesIsAnsweredNo) {
  testing_support::WindowControls& w = Create();
  QuerySale("114/03/16", "0001", "00001");  // a sale with a member card
  const std::string before =
      Value(SampleDb::Terminal,
            "SELECT CST_NO FROM LOC_MAIN WHERE SAL_DATE = '114/03/16' AND SAL_NO = '000100001'");
  const app::SignalClose signalClose(pipe_[0], w.Form());
  Signal();
  w.Ed_Vip->setText("12345");
  QTest::keyClick(w.Ed_Vip, Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(!w.Form().isVisible(), 10000);
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  EXPECT_EQ(
      Value(SampleDb::Terminal,
            "SELECT CST_NO FROM LOC_MAIN WHERE SAL_DATE = '114/03/16' AND SAL_NO = '000100001'"),
      before);
}

}  // namespace
