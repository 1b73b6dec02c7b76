// The page "全機台查詢": a day searched over the terminals of Mch_Item in the background, the
// sales found loaded by Enter through the query command, and the window answering the operator
// while terminals are still being searched; real echoes and the local Firebird server, one
// terminal behind a relay of the test's own that takes connections and never answers.
#include "app/SearchPage.h"

#include <QHeaderView>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/FrmVarnel.h"
#include "platform/Big5.h"
#include "tests/support/SaleWindowFixture.h"
#include "tests/support/SearchFixture.h"
#include "tests/support/TcpRelay.h"

namespace {

using testing_support::AddSale;
using testing_support::AddTerminal;
using testing_support::SampleDb;
using testing_support::TcpRelay;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

class SearchPageTest : public testing_support::SaleWindowFixture {
 protected:
  SearchPageTest() {
    // Short bounds, so the silent terminal ends soon after a test.
    WriteSettings("morlan.ini", ReadSettings("morlan.ini") + "CONNECT_TIMEOUT=1\nNET_TIMEOUT=2\n");
    AddSale(databases, {"000200007", 250, {}, {}, {"ZX11112222", "ZX11113333"}});
    AddSale(databases, {"001200003", 90, "zx1111-9", {}, {"QQ00000001"}});
    AddSale(databases, {"000100009", 75, {}, {}, {"AZX1111000"}});
  }

  app::SearchPage& Page() { return *Window().TabSheet5; }

  // Terminal 0020 behind a relay that takes the connection and never answers; the window made
  // and the day searched for "zx1111" over every terminal.
  void SearchWithASilentTerminal() {
    silent_ = std::make_unique<TcpRelay>("127.23.1.20", 3050);
    silent_->Mute();
    AddTerminal(databases, "0020", "127.23.1.20");
    Create();
    SearchFor("114/05/20", "", "zx1111");
  }

  // Types the date as the operator does, then the terminals and the text on the page, Enter.
  void SearchFor(const char* date, const char* terminals, const char* text) {
    testing_support::WindowControls& w = Window();
    TypeDateAndTerminal(date, "");
    w.PageControl1->setCurrentWidget(&Page());
    Window().Search.Ed_Terminals->setText(QString::fromUtf8(terminals));
    Window().Search.Ed_SearchText->clear();
    Type(Window().Search.Ed_SearchText, QString::fromUtf8(text));
    Press(Window().Search.Ed_SearchText, Qt::Key_Return);
  }
  bool WaitUntilEnded() {
    return QTest::qWaitFor([this] { return !Page().Searching(); }, 30000);
  }
  Texts Found() { return ModelRows(*Window().Search.Grid_Found->model()); }
  Texts Statuses() {
    Texts rows;
    // the seconds column aside
    for (const std::string& row : ModelRows(*Window().Search.DS_Terminals))
      rows.push_back(row.substr(0, row.rfind('|')));
    return rows;
  }

 private:
  std::unique_ptr<TcpRelay> silent_;
};

TEST_F(SearchPageTest, FindsTheSalesOfEveryTerminalAndEnterLoadsOne) {
  Create();
  SearchFor("114/05/20", "", "zx1111");
  ASSERT_TRUE(WaitUntilEnded());
  Texts found = Found();  // in the order the terminals answered
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Texts{"0002|00007|12:00:00|250|||7,簡二聯|ZX11112222,ZX11113333|是",
                          "0012|00003|12:00:00|90|zx1111-9||7,簡二聯|QQ00000001|是"}));
  EXPECT_EQ(Statuses(), (Texts{"0001|127.0.0.1|0 筆", "0002|127.0.0.1|1 筆", "0003||機號資料錯誤..",
                               "0012|127.0.0.1|1 筆"}));
  EXPECT_EQ(Window().Search.ProgressBar_Search->value(), 4);
  EXPECT_EQ(Window().Search.ProgressBar_Search->maximum(), 4);
  EXPECT_EQ(Window().Search.Label_SearchState->text().toStdString(), "4/4 台完成, 找到 2 筆");

  // A title click sorts; Enter loads the current sale through the query command.
  Window().Search.Grid_Found->sortByColumn(3, Qt::AscendingOrder);
  Window().Search.Grid_Found->setFocus();
  Window().Search.Grid_Found->setCurrentIndex(Window().Search.Grid_Found->model()->index(1, 0));
  Press(Window().Search.Grid_Found, Qt::Key_Return);
  testing_support::WindowControls& w = Window();
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  EXPECT_EQ(w.Ed_Mchno->Text(), "0002");
  EXPECT_EQ(w.Ed_Salno->Text(), "00007");
  ASSERT_EQ(w.Desk().CDS_Main.RecordCount(), 1);
  EXPECT_EQ(w.Desk().CDS_Main.FieldByName("SAL_NO").AsString(), "000200007");
  EXPECT_EQ(Column(w.Desk().CDS_Mast, "CO_NAME"), (Texts{"ZX11112222", "ZX11113333"}));
}

TEST_F(SearchPageTest, ABadTerminalRangeIsToldAndNothingIsSearched) {
  Create();
  SearchFor("114/05/20", "0009-0001", "zx");
  EXPECT_FALSE(Page().Searching());
  EXPECT_EQ(Window().Search.Label_SearchState->text().toStdString().rfind("機號範圍錯誤", 0), 0u)
      << Window().Search.Label_SearchState->text().toStdString();
  EXPECT_EQ(Window().Search.DS_Terminals->rowCount(), 0);
  EXPECT_EQ(Window().Search.Ed_Terminals, Focused());
}

// Terminal 0020 takes the connection and never answers: while the search waits on it the
// window reads keys, sorts and stops the search with Escape, keeping what was found.
TEST_F(SearchPageTest, TheWindowAnswersWhileTerminalsAreSearchedAndEscapeStops) {
  SearchWithASilentTerminal();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        const Texts statuses = Statuses();
        return !statuses.empty() && statuses.back() == "0020|127.23.1.20|查詢中" &&
               Found().size() == 2;
      },
      10000));
  EXPECT_TRUE(Page().Searching());

  const Clock::time_point start = Clock::now();
  Window().Search.Ed_Terminals->setFocus();
  Type(Window().Search.Ed_Terminals, "0001");
  EXPECT_EQ(Window().Search.Ed_Terminals->text().toStdString(), "0001");
  Window().Search.Grid_Found->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
  EXPECT_EQ(Found().front().substr(0, 4), "0012");
  Press(Window().Search.Ed_Terminals, Qt::Key_Escape);
  const double held = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_FALSE(Page().Searching());
  EXPECT_LT(held, 0.5);  // the connect time-out of 0020 has not passed: nothing waited on it
  EXPECT_EQ(Statuses().back(), "0020|127.23.1.20|已停止");
  EXPECT_EQ(Found().size(), 2u);
  EXPECT_TRUE(Window().Search.Button_Search->isEnabled());
  EXPECT_FALSE(Window().Search.Button_StopSearch->isEnabled());
  EXPECT_NE(Window().Search.Label_SearchState->text().toStdString().find("已停止"),
            std::string::npos);

  // The window's own query still works meanwhile, on its own connections.
  QuerySale("114/05/20", "0012", "00003");
  EXPECT_EQ(Window().Desk().CDS_Main.FieldByName("IC_CARD").AsString(), "zx1111-9");
}

}  // namespace

namespace {

// Terminal numbers shorter than MCH_NO's four characters are found in lists and ranges, shown
// as typed, and Enter loads their sales.
TEST_F(SearchPageTest, TerminalNumbersOfEveryLengthAreFoundAndEnterLoadsTheirSales) {
  for (const char* terminal : {"12", "A1", "0099"}) AddTerminal(databases, terminal, "127.0.0.1");
  AddSale(databases, {"1200001", 12, {}, {}, {"QQ12000001"}});
  AddSale(databases, {"A100001", 14, {}, {}, {"QQA1000001"}});
  AddSale(databases, {"009900001", 15, {}, {}, {"QQ99000001"}});
  Create();
  // clang-format off
  const std::pair<const char*, Texts> cases[] = {
      {"12",           {"12|00001"}},
      {"10-15",        {"12|00001"}},
      {"0001,12,A1",   {"12|00001", "A1|00001"}},
      {"0099,A1",      {"0099|00001", "A1|00001"}},
      {"",             {"0099|00001", "12|00001", "A1|00001"}}};
  // clang-format on
  for (const auto& [terminals, expected] : cases) {
    SearchFor("114/05/20", terminals, "00001");
    ASSERT_TRUE(WaitUntilEnded());
    Texts found;
    for (const std::string& row : Found()) found.push_back(row.substr(0, row.find('|', 5)));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << terminals;
  }

  SearchFor("114/05/20", "12", "qq12");
  ASSERT_TRUE(WaitUntilEnded());
  EXPECT_EQ(Statuses(), Texts{"12|127.0.0.1|1 筆"});
  Window().Search.Grid_Found->setFocus();
  Press(Window().Search.Grid_Found, Qt::Key_Return);
  testing_support::WindowControls& w = Window();
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  EXPECT_EQ(w.Ed_Mchno->Text(), "12");
  EXPECT_EQ(w.Ed_Salno->Text(), "00001");
  EXPECT_EQ(Column(w.Desk().CDS_Mast, "CO_NAME"), Texts{"QQ12000001"});
  EXPECT_TRUE(dialogs->Take().empty());
}

TEST_F(SearchPageTest, AMalformedSelectionIsToldInTheWindowsWords) {
  Create();
  const std::pair<const char*, const char*> cases[] = {
      {"0001,0010-", "機號範圍錯誤: \"0010-\" 不是機號或範圍 (例: 0001-0020 或 0001,0003)"},
      {"0009-0001", "機號範圍錯誤: \"0009-0001\" 的結束機號小於起始機號 (例: 0001-0020)"}};
  for (const auto& [typed, told] : cases) {
    SearchFor("114/05/20", typed, "zx");
    EXPECT_EQ(Window().Search.Label_SearchState->text().toStdString(), told);
  }
}

// Three terminals take the connection and never answer: a stop while they are searched says
// that four terminals were searched and three were not, in the words and on the bar.
TEST_F(SearchPageTest, AStopTellsHowManyTerminalsWereSearchedAndHowManyWereNot) {
  std::vector<std::unique_ptr<TcpRelay>> silent;
  for (const char* terminal : {"0020", "0021", "0022"}) {
    const std::string address = std::string("127.23.1.") + (terminal + 2);
    silent.push_back(std::make_unique<TcpRelay>(address, 3050));
    silent.back()->Mute();
    AddTerminal(databases, terminal, address);
  }
  Create();
  SearchFor("114/05/20", "", "zx1111");
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        const Texts statuses = Statuses();
        return statuses.size() == 7 && Found().size() == 2 &&
               std::count_if(statuses.begin(), statuses.end(),
                             [](const std::string& row) { return row.ends_with("|查詢中"); }) == 3;
      },
      10000));
  EXPECT_EQ(Window().Search.Label_SearchState->text().toStdString(), "4/7 台完成, 找到 2 筆");
  Press(Window().Search.Ed_SearchText, Qt::Key_Escape);
  EXPECT_FALSE(Page().Searching());
  EXPECT_EQ(Window().Search.Label_SearchState->text().toStdString(),
            "已停止: 4/7 台完成, 3 台未查詢, 找到 2 筆");
  EXPECT_EQ(Window().Search.ProgressBar_Search->value(), 4);
  EXPECT_EQ(Window().Search.ProgressBar_Search->maximum(), 7);
  EXPECT_EQ(Window().Search.ProgressBar_Search->text().toStdString(), "4/7");
  const Texts statuses = Statuses();
  EXPECT_EQ(
      Texts(statuses.end() - 3, statuses.end()),
      (Texts{"0020|127.23.1.20|已停止", "0021|127.23.1.21|已停止", "0022|127.23.1.22|已停止"}));
}

// A search whose last terminal (behind a relay that takes the connection and never answers) has
// failed is over for the operator as soon as that terminal's row is final, while its connection
// may still be closing; F5 at once starts the next search, which runs to its end.
TEST_F(SearchPageTest, TwoSearchesBackToBackBothRun) {
  SearchWithASilentTerminal();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        return Window().Search.ProgressBar_Search->maximum() == 5 &&
               Window().Search.ProgressBar_Search->value() == 5;
      },
      30000));
  // At once, in the same turn of the window's events as the bar filling.
  EXPECT_FALSE(Page().Searching());
  Window().Search.Ed_SearchText->clear();
  Type(Window().Search.Ed_SearchText, "qq0000");
  Press(Window().Search.Ed_SearchText, Qt::Key_F5);
  EXPECT_TRUE(Page().Searching());
  EXPECT_EQ(Found(), Texts{});
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return !Page().Searching() && Window().Search.ProgressBar_Search->maximum() == 5; },
      30000));
  EXPECT_EQ(Found(), Texts{"0012|00003|12:00:00|90|zx1111-9||7,簡二聯|QQ00000001|是"});
}

}  // namespace
