// The window when a server restarts or its line falls silent, with the databases reached through
// relays of the test's own on 127.0.0.1: a relay that cuts its connections (what a restart of
// the server does to the client), and one that falls silent (a line whose packets are lost).
// Every command ends within its bound, says what it says when a database cannot be reached,
// logs the reason and leaves both databases as they were.
#include <QGuiApplication>

#include <chrono>
#include <memory>

#include "app/WindowTexts.h"
#include "db/FirebirdDriver.h"
#include "platform/Big5.h"
#include "tests/support/FailureLogCapture.h"
#include "tests/support/SaleWindowFixture.h"
#include "tests/support/TcpRelay.h"

namespace {

using testing_support::FailureLogCapture;
using testing_support::SampleDb;
using testing_support::TcpRelay;
using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

// The default call time-out plus the 5 s the issue of a silent server allows on top, three times:
// a generous bound on a hang, not a timing.
constexpr double kSilentBoundSeconds = 3 * (15 + 5);

// The driver of the window, noting the cursor the window shows each time it attaches.
class CursorNotingDriver final : public db::ISqlDriver {
 public:
  std::unique_ptr<db::ISqlSession> Connect(const db::ParamList& params) override {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    shapes.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
    return driver_.Connect(params);
  }
  void SetTimeouts(const db::NetTimeouts& timeouts) override { driver_.SetTimeouts(timeouts); }

  std::vector<Qt::CursorShape> shapes;

 private:
  db::FirebirdDriver driver_;
};

class SilentServerWindowTest : public testing_support::SaleWindowFixture {
 protected:
  SilentServerWindowTest() {
    services.Desk.Driver = driver;
    // The central connection through its relay.
    services.Desk.LoadProfile = [this](const std::string&) {
      db::ParamList params = databases.Params(SampleDb::Central);
      params.SetValue("Database", central.Server() + ":" + databases.CentralPath());
      return params;
    };
    // Terminal 0001 through its relay.
    databases.Execute(SampleDb::Central, "UPDATE MCH_ITEM SET MCH_IP = :IP WHERE MCH_NO = '0001'",
                      {{"IP", terminal.Server()}});
  }

  testing_support::WindowControls& CreateWithSale() {
    testing_support::WindowControls& w = Create();
    QuerySale("114/03/15", "0001", "00001");
    EXPECT_TRUE(dialogs->Take().empty());
    for (const std::string& line : log.Messages()) ADD_FAILURE() << line;
    EXPECT_EQ(w.Desk().CDS_Main.RecordCount(), 1);
    return w;
  }

  // Sale 000100001's member card and transfer code, and the central history rows.
  std::string Written() {
    return Value(SampleDb::Terminal,
                 "SELECT COALESCE(IC_CARD, '<null>') || '|' || COALESCE(TRN_CODE, '<null>')"
                 " FROM LOC_MAIN WHERE SAL_DATE = '114/03/15' AND SAL_NO = '000100001'") +
           " history " + Value(SampleDb::Central, "SELECT COUNT(*) FROM POINT_PACK_HIST");
  }

  // The member save of card 12345, clicked; returns the seconds it held the window.
  double SaveMember() {
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(Window().SpeedButton2, Qt::LeftButton);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The save failed with its error box naming the step, the silent line's database and the
  // attachment abandoned; the log line names the same step and database.
  void ExpectSaveFailedOnASilentLine(double seconds, const std::string& step,
                                     const std::string& database) {
    const Texts shown = dialogs->Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(
                  "error: " + step + "失敗 (" + database + "), 資料未異動!\nno answer from ", 0),
              0u)
        << shown[0];
    EXPECT_NE(shown[0].find("within 15 s; the attachment was abandoned"), std::string::npos)
        << shown[0];
    EXPECT_LT(seconds, kSilentBoundSeconds);
    EXPECT_FALSE(Window().SpeedButton2->isEnabled());
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].rfind("correction failed at ", 0), 0u) << log.Messages()[0];
    EXPECT_NE(log.Messages()[0].find(" (" + database + "): no answer from "), std::string::npos)
        << log.Messages()[0];
    EXPECT_EQ(log.Messages()[0].find(databases.Password()), std::string::npos);
    RecordProperty("seconds", std::to_string(seconds));
  }

  std::shared_ptr<CursorNotingDriver> driver = std::make_shared<CursorNotingDriver>();
  TcpRelay central{"127.0.0.1", 0};
  TcpRelay terminal{"127.0.0.1", 0};
  FailureLogCapture log;
};

TEST_F(SilentServerWindowTest, TheQueryAfterARestartOfTheCentralServerLoadsTheSaleWithoutABox) {
  struct Restart {
    const char* what;
    std::function<void()> run;
  };
  const Restart restarts[] = {
      {"the line to the server cut", [this] { central.Cut(); }},
      {"the database shut down and brought back",
       [this] {
         databases.ShutDown(SampleDb::Central);
         databases.BringOnline(SampleDb::Central);
       }},
  };
  testing_support::WindowControls& w = CreateWithSale();
  for (const Restart& restart : restarts) {
    SCOPED_TRACE(restart.what);
    restart.run();
    w.SpeedButton3->click();  // Cancel empties the sale
    QuerySale("114/03/15", "0001", "00001");
    EXPECT_TRUE(dialogs->Take().empty());
    EXPECT_EQ(w.Desk().CDS_Main.RecordCount(), 1);
    EXPECT_EQ(Lines(w.Memo1).back(), terminal.Server() + " 連線正常...!");
  }
  EXPECT_TRUE(log.Messages().empty());
}

TEST_F(SilentServerWindowTest, TheWindowShowsTheWaitCursorWhileItAttachesAndNotAfter) {
  CreateWithSale();
  // The central connection, then the terminal's.
  EXPECT_EQ(driver->shapes, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SilentServerWindowTest, ACentralServerGoneSilentBeforeAMemberSaveEndsWithItsErrorBox) {
  CreateWithSale();
  EnterCard("12345");
  const std::string before = Written();
  central.Mute();
  const double seconds = SaveMember();
  ExpectSaveFailedOnASilentLine(seconds, "開始交易",
                                central.Server() + ":" + databases.CentralPath());
  central.Cut();  // the server lets go of the part it had; nothing was prepared
  EXPECT_EQ(Written(), before);
}

TEST_F(SilentServerWindowTest,
       ATerminalGoneSilentBetweenItsUpdateAndThePrepareEndsWithItsErrorBox) {
  CreateWithSale();
  EnterCard("12345");
  const std::string before = Written();
  // The history insert takes the central server a while, after the terminal's update was
  // answered: the terminal's line falls silent meanwhile.
  databases.Execute(SampleDb::Central,
                    "CREATE TRIGGER POINT_PACK_HIST_SLOW FOR POINT_PACK_HIST BEFORE INSERT AS"
                    " DECLARE T TIMESTAMP; BEGIN T = CAST('NOW' AS TIMESTAMP);"
                    " WHILE (DATEDIFF(MILLISECOND FROM T TO CAST('NOW' AS TIMESTAMP)) < 1500)"
                    " DO T = T; END");
  central.OnSlowAnswer(std::chrono::milliseconds(700), [this] { terminal.Mute(); });
  const double seconds = SaveMember();
  ExpectSaveFailedOnASilentLine(seconds, "準備提交",
                                terminal.Server() + ":" + databases.TerminalPath());
  terminal.Cut();  // the server lets go of the terminal's part, updated but never prepared
  EXPECT_EQ(Written(), before);
  EXPECT_EQ(databases.LimboTransactions(SampleDb::Terminal), "");
  EXPECT_EQ(databases.LimboTransactions(SampleDb::Central), "");
}

TEST_F(SilentServerWindowTest, TheCallBoundIsReadFromMorlanIni) {
  WriteSettings("morlan.ini",
                "[default]\nPOS_LOC=" + databases.TerminalPath() + "\nNET_TIMEOUT=2\n");
  testing_support::WindowControls& w = CreateWithSale();
  central.Mute();
  const Clock::time_point start = Clock::now();
  QuerySale("114/03/15", "0001", "00002");  // the terminal lookup on the central database
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const Texts shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("error: no answer from " + central.Server(), 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find("within 2 s"), std::string::npos) << shown[0];
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 6.0);
  EXPECT_EQ(Lines(w.Memo1).size(), 1u) << "the query stopped before the terminal";
}

}  // namespace
