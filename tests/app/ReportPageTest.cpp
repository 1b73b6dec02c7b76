// The fourth page on real sample databases: the corrections of a period from both history
// tables, the summaries per member and per business number with their marks and order, the
// period's edges and bad periods, and the CSV export read back.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QProcess>

#include <fstream>
#include <sstream>

#include "app/ReportPage.h"
#include "platform/Big5.h"
#include "platform/TextForms.h"
#include "tests/support/SaleWindowFixture.h"
#include "tests/support/SearchFixture.h"

namespace {

using testing_support::SaleWindowFixture;
using testing_support::SampleDb;
using Texts = std::vector<std::string>;
using app::ReportPage;

// A CSV file as RFC 4180 reads it: the fields of each line, quotes undone. `hadBom` tells
// whether the file began with the UTF-8 byte-order mark (which is not part of the first field).
std::vector<Texts> ReadCsv(const std::string& path, bool& hadBom) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  hadBom = text.rfind("\xEF\xBB\xBF", 0) == 0;
  if (hadBom) text.erase(0, 3);
  std::vector<Texts> lines;
  Texts fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      fields.push_back(std::move(field));
      field.clear();
      lines.push_back(std::move(fields));
      fields.clear();
      ++i;
    } else {
      field += c;
    }
  }
  EXPECT_TRUE(field.empty() && fields.empty()) << "the last line is not ended by CR LF";
  return lines;
}

class ReportPageTest : public SaleWindowFixture {
 protected:
  // History rows over several days around the default period (2026/12/09 to 2026/12/15):
  // member 8800000001 on four sales (over the limit of 3), member 12345 credited twice for one
  // sale, a member whose name holds a formula, a comma and quotes, a member missing from MEMBER,
  // rows the day before and after the period, a row written with '-' separators, and business
  // numbers put on sales (one sale twice, one invoice correction without a number).
  ReportPageTest() {
    databases.Execute(SampleDb::Central, "INSERT INTO MEMBER VALUES ('8800000009', :NAME, '', 0)",
                      {{"NAME", platform::big5::FromUtf8("=SUM(1,2) \"大戶\"")}});
    // clang-format off
    const char* points[] = {
        "'115/12/01', '000100009', '8800000001', 10, '2026/12/08'",
        "'115/12/09', '000100001', '8800000001', 10, '2026/12/09'",
        "'115/12/09', '000100002', '8800000001', 20, '2026/12/10'",
        "'115/12/10', '000200001', '8800000001', 30, '2026-12-11'",
        "'115/12/10', '000200002', '8800000001', 40, '2026/12/15'",
        "'115/12/11', '001200005', '12345',      15, '2026/12/12'",
        "'115/12/11', '001200005', '12345',      15, '2026/12/13'",
        "'114/03/15', '000100002', '8800000002', -5, '2026/12/14'",
        "'115/12/12', '000100004', '8800000009', 7.5, '2026/12/14'",
        "'115/12/13', '000100005', '77777',      1, '2026/12/14'",
        "'115/12/16', '000100006', '8800000002', 1, '2026/12/16'"};
    const char* busNums[] = {
        "'115/12/09', '000100001', '12345675', '2026/12/09'",
        "'115/12/10', '000200001', '12345675', '2026/12/12'",
        "'115/12/10', '000200001', '12345675', '2026/12/13'",
        "'115/12/11', '000100007', '10000004', '2026/12/15'",
        "'115/12/11', '000100008', '',         '2026/12/15'",
        "'115/12/11', '000100009', '99999999', '2026/12/16'"};
    // clang-format on
    for (const char* row : points)
      databases.Execute(SampleDb::Central,
                        std::string("INSERT INTO POINT_PACK_HIST VALUES (") + row + ", '')");
    for (const char* row : busNums)
      databases.Execute(SampleDb::Central,
                        std::string("INSERT INTO BUSNUM_PACK_HIST VALUES (") + row + ", '')");
  }

  ReportPage& Page() { return *Window().TabSheet4; }

  // Shows the page, types the period as the operator does and presses Enter in its end.
  void RunReport(const char* from, const char* to) {
    testing_support::WindowControls& w = Window();
    w.PageControl1->setCurrentWidget(&Page());
    Window().Report.Ed_ReportFrom->clear();
    Type(Window().Report.Ed_ReportFrom, QString::fromUtf8(from));
    Press(Window().Report.Ed_ReportFrom, Qt::Key_Return);
    Window().Report.Ed_ReportTo->clear();
    Type(Window().Report.Ed_ReportTo, QString::fromUtf8(to));
    Press(Window().Report.Ed_ReportTo, Qt::Key_Return);
  }

  Texts Rows(ReportPage::Tab tab) { return ModelRows(*Window().Report.Grid(tab)->model()); }
  std::string State() { return Window().Report.Label_ReportState->text().toStdString(); }
  std::string ExportPath(const char* name) { return settingsDir.filePath(name).toStdString(); }
};

const Texts kPeriodCorrections = {
    "2026/12/09|115/12/09|0001|00001|會員補登|8800000001|王小明||10",
    "2026/12/09|115/12/09|0001|00001|統編/發票異動|||12345675|",
    "2026/12/10|115/12/09|0001|00002|會員補登|8800000001|王小明||20",
    "2026/12/11|115/12/10|0002|00001|會員補登|8800000001|王小明||30",
    "2026/12/12|115/12/10|0002|00001|統編/發票異動|||12345675|",
    "2026/12/12|115/12/11|0012|00005|會員補登|12345|林志豪||15",
    "2026/12/13|115/12/10|0002|00001|統編/發票異動|||12345675|",
    "2026/12/13|115/12/11|0012|00005|會員補登|12345|林志豪||15",
    "2026/12/14|114/03/15|0001|00002|會員補登|8800000002|陳美玲||-5",
    "2026/12/14|115/12/12|0001|00004|會員補登|8800000009|=SUM(1,2) \"大戶\"||7.5",
    "2026/12/14|115/12/13|0001|00005|會員補登|77777|||1",
    "2026/12/15|115/12/10|0002|00002|會員補登|8800000001|王小明||40",
    "2026/12/15|115/12/11|0001|00007|統編/發票異動|||10000004|",
    "2026/12/15|115/12/11|0001|00008|統編/發票異動||||"};

TEST_F(ReportPageTest, TheDefaultPeriodShowsItsCorrectionsMembersAndBusinessNumbers) {
  testing_support::WindowControls& w = Create();
  EXPECT_EQ(w.PageControl1->tabText(4), QString::fromUtf8("異動報表"));
  EXPECT_EQ(Window().Report.Ed_ReportFrom->text(), "2026/12/09");  // the last 7 days
  EXPECT_EQ(Window().Report.Ed_ReportTo->text(), "2026/12/15");
  w.PageControl1->setCurrentWidget(&Page());
  Window().Report.Button_ReportRun->click();

  EXPECT_TRUE(dialogs->Take().empty());
  // Both edges of the period are in it; the days before and after are not.
  EXPECT_EQ(Rows(ReportPage::kCorrectionsTab), kPeriodCorrections);
  EXPECT_EQ(Rows(ReportPage::kMembersTab),
            (Texts{"8800000001|王小明|4|100|4|2026/12/09|2026/12/15|可疑",
                   "12345|林志豪|1|30|2|2026/12/12|2026/12/13|可疑",
                   "77777||1|1|1|2026/12/14|2026/12/14|",
                   "8800000002|陳美玲|1|-5|1|2026/12/14|2026/12/14|",
                   "8800000009|=SUM(1,2) \"大戶\"|1|7.5|1|2026/12/14|2026/12/14|"}));
  EXPECT_EQ(Rows(ReportPage::kBusinessNumbersTab), (Texts{"12345675|2", "10000004|1"}));
  EXPECT_EQ(State(), "2026/12/09 至 2026/12/15: 異動 14 筆, 會員 5 位 (可疑 2 位), 統一編號 2 個");
  EXPECT_EQ(Focused(), Window().Report.Ed_ReportFilter);
}

TEST_F(ReportPageTest, TheMemberLimitComesFromMorlanIni) {
  // clang-format off
  const std::pair<const char*, Texts> cases[] = {
      {"",                         {"8800000001|可疑", "12345|可疑", "77777|"}},
      {"REPORT_MEMBER_LIMIT=4\n",  {"12345|可疑", "8800000001|", "77777|"}},
      // 0 or below keeps the default, as every other setting does.
      {"REPORT_MEMBER_LIMIT=0\n",  {"8800000001|可疑", "12345|可疑", "77777|"}},
      {"REPORT_MEMBER_LIMIT=-2\n", {"8800000001|可疑", "12345|可疑", "77777|"}}};
  // clang-format on
  for (const auto& [setting, expected] : cases) {
    WriteSettings("morlan.ini", "[default]\nPOS_LOC=" + databases.TerminalPath() + "\n" + setting);
    Create();
    RunReport("2026/12/09", "2026/12/15");
    Texts firstThree;
    for (const std::string& row : Rows(ReportPage::kMembersTab)) {
      if (firstThree.size() == 3) break;
      firstThree.push_back(row.substr(0, row.find('|')) + row.substr(row.rfind('|')));
    }
    EXPECT_EQ(firstThree, expected) << setting;
    DestroyWindow();
  }
}

TEST_F(ReportPageTest, PeriodEdgesAreIncludedWhateverTheSeparatorOfTheRow) {
  Create();
  // clang-format off
  const std::pair<std::pair<const char*, const char*>, std::size_t> cases[] = {
      {{"2026/12/11", "2026/12/11"}, 1},   // written as 2026-12-11
      {{"2026/12/08", "2026/12/08"}, 1},
      {{"2026/12/16", "2026/12/16"}, 2},
      {{"2026/12/15", "2026/12/16"}, 5},
      {{"2026/12/01", "2026/12/31"}, 17},
      {{"2025/01/01", "2026/12/07"}, 0}};
  // clang-format on
  for (const auto& [period, count] : cases) {
    RunReport(period.first, period.second);
    EXPECT_EQ(Rows(ReportPage::kCorrectionsTab).size(), count)
        << period.first << " " << period.second << " "
        << testing::PrintToString(Rows(ReportPage::kCorrectionsTab));
  }
  EXPECT_TRUE(dialogs->Take().empty());
}

TEST_F(ReportPageTest, ABadPeriodIsToldAndNothingIsRead) {
  Create();
  RunReport("2026/12/09", "2026/12/15");
  // From here on any read of the central database would fail with an error box.
  databases.ShutDown(SampleDb::Central);
  // clang-format off
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"",           "2026/12/15"}, "warning: 請輸入異動日期區間 (YYYY/MM/DD)!"},
      {{"2026/12/09", "  "},         "warning: 請輸入異動日期區間 (YYYY/MM/DD)!"},
      {{"2026/13/01", "2026/12/15"}, "warning: 異動日期錯誤, 請以 YYYY/MM/DD 輸入!"},
      {{"2026/02/29", "2026/12/15"}, "warning: 異動日期錯誤, 請以 YYYY/MM/DD 輸入!"},
      {{"2026/12/09", "20261215"},   "warning: 異動日期錯誤, 請以 YYYY/MM/DD 輸入!"},
      {{"2026-12-09", "2026/12/15"}, "warning: 異動日期錯誤, 請以 YYYY/MM/DD 輸入!"},
      {{"2026/1/9",   "2026/12/15"}, "warning: 異動日期錯誤, 請以 YYYY/MM/DD 輸入!"},
      {{"abcd/ef/gh", "2026/12/15"}, "warning: 異動日期錯誤, 請以 YYYY/MM/DD 輸入!"},
      {{"2026/12/15", "2026/12/09"}, "warning: 起始日期晚於結束日期!"},
      {{"2027/01/01", "2026/12/31"}, "warning: 起始日期晚於結束日期!"}};
  // clang-format on
  for (const auto& [period, told] : cases) {
    RunReport(period.first, period.second);
    EXPECT_EQ(dialogs->Take(), Texts{told}) << period.first << " " << period.second;
    EXPECT_EQ(Rows(ReportPage::kCorrectionsTab), kPeriodCorrections);
  }
  // A leap day is a date; the read now fails with the driver's text in the error box.
  RunReport("2024/02/29", "2024/02/29");
  const Texts shown = dialogs->Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("error: ", 0), 0u) << shown[0];
  databases.BringOnline(SampleDb::Central);
}

TEST_F(ReportPageTest, TypingFiltersTitlesSortAndEnterShowsAMembersCorrectionsOrLoadsTheSale) {
  testing_support::WindowControls& w = Create();
  RunReport("2026/12/09", "2026/12/15");
  Window().Report.PageControl2->setCurrentIndex(ReportPage::kMembersTab);
  Type(Window().Report.Ed_ReportFilter, "陳");
  EXPECT_EQ(Rows(ReportPage::kMembersTab),
            Texts{"8800000002|陳美玲|1|-5|1|2026/12/14|2026/12/14|"});
  Window().Report.Ed_ReportFilter->clear();
  // A click on the points title sorts the members by their points.
  QHeaderView* titles = Window().Report.Grid(ReportPage::kMembersTab)->horizontalHeader();
  QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                    QPoint(titles->sectionViewportPosition(3) + 5, titles->height() / 2));
  Texts points;
  for (const std::string& row : Rows(ReportPage::kMembersTab))
    points.push_back(row.substr(0, row.find('|')));
  EXPECT_EQ(points, (Texts{"8800000002", "77777", "8800000009", "12345", "8800000001"}));

  // Enter on a member: the corrections tab, only that member's rows (not those of other
  // members or sale numbers that merely contain its number).
  Type(Window().Report.Ed_ReportFilter, "12345");
  Press(Window().Report.Ed_ReportFilter, Qt::Key_Return);
  EXPECT_EQ(Window().Report.PageControl2->currentIndex(), ReportPage::kCorrectionsTab);
  EXPECT_EQ(Rows(ReportPage::kCorrectionsTab),
            (Texts{"2026/12/12|115/12/11|0012|00005|會員補登|12345|林志豪||15",
                   "2026/12/13|115/12/11|0012|00005|會員補登|12345|林志豪||15"}));
  EXPECT_EQ(State(), "只列出 12345 的異動 (Esc 顯示全部)");
  Press(Window().Report.Ed_ReportFilter, Qt::Key_Escape);
  EXPECT_EQ(Rows(ReportPage::kCorrectionsTab), kPeriodCorrections);

  // A business number shows the corrections of that number only (not the sales of a member).
  Window().Report.PageControl2->setCurrentIndex(ReportPage::kBusinessNumbersTab);
  Press(Window().Report.Grid(ReportPage::kBusinessNumbersTab), Qt::Key_Return);
  EXPECT_EQ(Rows(ReportPage::kCorrectionsTab).size(), 3u);

  // Enter on a correction loads its sale through the query command.
  Window().Report.PageControl2->setCurrentIndex(ReportPage::kCorrectionsTab);
  Press(Window().Report.Ed_ReportFilter, Qt::Key_Escape);
  Type(Window().Report.Ed_ReportFilter, "陳美玲");
  Press(Window().Report.Ed_ReportFilter, Qt::Key_Return);
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  EXPECT_EQ(w.MaskEdit1->Text(), "114/03/15");
  EXPECT_EQ(w.Ed_Mchno->Text(), "0001");
  EXPECT_EQ(Column(w.Desk().CDS_Main, "SAL_NO"), Texts{"000100002"});
  EXPECT_TRUE(dialogs->Take().empty());
}

TEST_F(ReportPageTest, ExportWritesTheTabAsShownForASpreadsheet) {
  Create();
  RunReport("2026/12/09", "2026/12/15");
  Window().Report.PageControl2->setCurrentIndex(ReportPage::kMembersTab);
  Type(Window().Report.Ed_ReportFilter, "88000000");
  const std::string path = ExportPath("members.csv");
  dialogs->savePaths.push_back(path);
  Window().Report.Button_ReportExport->click();
  EXPECT_EQ(dialogs->Take(), Texts{"save: 異動報表_會員統計_20261209-20261215.csv"});
  EXPECT_EQ(State(), "已匯出 3 筆至 " + path);

  bool hadBom = false;
  const std::vector<Texts> lines = ReadCsv(path, hadBom);
  EXPECT_TRUE(hadBom);
  EXPECT_EQ(
      lines,
      (std::vector<Texts>{
          {"會員編號", "會員姓名", "銷售筆數", "點數", "異動筆數", "首次異動", "最後異動", "注意"},
          {"8800000001", "王小明", "4", "100", "4", "2026/12/09", "2026/12/15", "可疑"},
          {"8800000002", "陳美玲", "1", "-5", "1", "2026/12/14", "2026/12/14", ""},
          {"8800000009", "'=SUM(1,2) \"大戶\"", "1", "7.5", "1", "2026/12/14", "2026/12/14", ""}}));

  // Cancelling the dialog writes nothing; a file that cannot be written is told.
  Window().Report.Button_ReportExport->click();
  EXPECT_EQ(dialogs->Take(), Texts{"save: 異動報表_會員統計_20261209-20261215.csv"});
  dialogs->savePaths.push_back(ExportPath("no-such-folder/members.csv"));
  Window().Report.Button_ReportExport->click();
  const Texts told = dialogs->Take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].rfind("warning: 無法寫入檔案 " + ExportPath("no-such-folder/members.csv"), 0),
            0u)
      << told[1];
}

}  // namespace

namespace {

// Terminal numbers of every length: the terminal is what stands before the last five
// characters of SAL_NO, shown as such, and Enter loads the sale.
TEST_F(ReportPageTest, TerminalNumbersOfEveryLengthAreShownAndEnterLoadsTheirSales) {
  const char* const terminals[] = {"0001", "12", "A1", "0099"};
  for (const char* terminal : terminals) {
    const std::string salNo = std::string(terminal) + "00001";
    if (std::string(terminal) != "0001")
      testing_support::AddTerminal(databases, terminal, "127.0.0.1");
    testing_support::AddSale(databases, {salNo, 10, {}, {}, {}});
    databases.Execute(SampleDb::Central,
                      "INSERT INTO POINT_PACK_HIST VALUES ('114/05/20', :SAL_NO, '8800000001', 5,"
                      " '2027/01/05', '')",
                      {{"SAL_NO", salNo}});
  }
  testing_support::WindowControls& w = Create();
  RunReport("2027/01/05", "2027/01/05");
  Texts shown = Rows(ReportPage::kCorrectionsTab);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (Texts{"2027/01/05|114/05/20|0001|00001|會員補登|8800000001|王小明||5",
                          "2027/01/05|114/05/20|0099|00001|會員補登|8800000001|王小明||5",
                          "2027/01/05|114/05/20|12|00001|會員補登|8800000001|王小明||5",
                          "2027/01/05|114/05/20|A1|00001|會員補登|8800000001|王小明||5"}));
  for (const char* terminal : terminals) {
    w.PageControl1->setCurrentWidget(&Page());
    QTableView* grid = Window().Report.Grid(ReportPage::kCorrectionsTab);
    const Texts rows = Rows(ReportPage::kCorrectionsTab);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& text) {
      return text.find(std::string("|") + terminal + "|00001|") != std::string::npos;
    });
    ASSERT_NE(row, rows.end()) << terminal;
    grid->setCurrentIndex(grid->model()->index(static_cast<int>(row - rows.begin()), 0));
    Press(grid, Qt::Key_Return);
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1) << terminal;
    EXPECT_EQ(w.Ed_Mchno->Text(), terminal);
    EXPECT_EQ(w.Ed_Salno->Text(), "00001");
    const Texts loaded = Column(w.Desk().CDS_Main, "SAL_NO");
    ASSERT_EQ(loaded.size(), 1u) << terminal;
    EXPECT_EQ(platform::Trim(loaded[0]), std::string(terminal) + "00001");
    EXPECT_TRUE(dialogs->Take().empty()) << terminal;
  }
}

// Reads a workbook back with openpyxl: each row of the first sheet as "type:value" cells joined
// by "|" (type s for text, n for number; an empty cell n:None), then the frozen cell, whether
// the first row is bold, and each column's width.
std::vector<std::string> ReadXlsx(const std::string& path) {
  const char* const script = R"(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in sheet.iter_rows():
    print('|'.join('%s:%s' % (cell.data_type, cell.value) for cell in row))
print('frozen:%s' % sheet.freeze_panes)
print('bold:%s' % all(cell.font.b for cell in sheet[1]))
print('widths:' + '|'.join('%g' % sheet.column_dimensions[openpyxl.utils.get_column_letter(c)].width
                           for c in range(1, sheet.max_column + 1)))
)";
  QProcess python;
  // The system's interpreter, the one Debian's python3-openpyxl is installed for.
  python.start("/usr/bin/python3", {"-c", script, QString::fromStdString(path)});
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  std::vector<std::string> lines;
  for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) lines.push_back(line.toStdString());
  return lines;
}

// The workbook holds the tab as shown: numbers as number cells, every other text as a text
// cell exactly as shown (terminal, sale and business numbers with their leading zeros, a text
// beginning with = as that text), a bold first row that stays in view, columns wide enough.
// The kind is the one chosen in the save dialog; its extension is added to the name.
TEST_F(ReportPageTest, ExportWritesAWorkbookWithTextAndNumberCells) {
  databases.Execute(SampleDb::Central,
                    "INSERT INTO BUSNUM_PACK_HIST VALUES ('115/12/11', '000100003', '04595257',"
                    " '2026/12/14', '')");
  Create();
  RunReport("2026/12/09", "2026/12/15");
  const std::string path = ExportPath("corrections");
  dialogs->savePaths.push_back(path);
  dialogs->saveKinds.push_back(ReportPage::kXlsx);
  Window().Report.Button_ReportExport->click();
  EXPECT_EQ(dialogs->Take(), Texts{"save: 異動報表_異動明細_20261209-20261215.csv"});
  EXPECT_EQ(State(), "已匯出 15 筆至 " + path + ".xlsx");

  const std::vector<std::string> read = ReadXlsx(path + ".xlsx");
  QAbstractItemModel& shown = *Window().Report.Grid(ReportPage::kCorrectionsTab)->model();
  std::vector<std::string> expected;
  std::vector<std::size_t> longest(static_cast<std::size_t>(shown.columnCount()), 0);
  std::string titles;
  for (int column = 0; column < shown.columnCount(); ++column) {
    const QString title = shown.headerData(column, Qt::Horizontal).toString();
    titles += (column ? "|s:" : "s:") + title.toStdString();
    longest[static_cast<std::size_t>(column)] = static_cast<std::size_t>(title.size());
  }
  expected.push_back(titles);
  for (int row = 0; row < shown.rowCount(); ++row) {
    std::string cells;
    for (int column = 0; column < shown.columnCount(); ++column) {
      const QString text = shown.index(row, column).data().toString();
      auto& width = longest[static_cast<std::size_t>(column)];
      width = std::max(width, static_cast<std::size_t>(text.size()));
      if (column) cells += '|';
      // Points (the last column) are numbers.
      cells += text.isEmpty() ? "n:None" : (column == 8 ? "n:" : "s:") + text.toStdString();
    }
    expected.push_back(cells);
  }
  expected.push_back("frozen:A2");
  expected.push_back("bold:True");
  ASSERT_EQ(read.size(), expected.size() + 1) << testing::PrintToString(read);
  EXPECT_EQ(std::vector<std::string>(read.begin(), read.end() - 1), expected);
  // Rows the test relies on are there as such.
  EXPECT_NE(std::find(read.begin(), read.end(),
                      "s:2026/12/14|s:115/12/11|s:0001|s:00003|s:統編/發票異動|n:None|n:None|"
                      "s:04595257|n:None"),
            read.end());
  EXPECT_NE(std::find(read.begin(), read.end(),
                      "s:2026/12/14|s:115/12/12|s:0001|s:00004|s:會員補登|s:8800000009|"
                      "s:=SUM(1,2) \"大戶\"|n:None|n:7.5"),
            read.end());
  // Each column at least as wide as its longest text.
  const QStringList widths = QString::fromStdString(read.back()).mid(7).split('|');
  ASSERT_EQ(widths.size(), shown.columnCount()) << read.back();
  for (int column = 0; column < shown.columnCount(); ++column)
    EXPECT_GE(widths[column].toDouble(),
              static_cast<double>(longest[static_cast<std::size_t>(column)]))
        << column;

  // A name with the kind's extension keeps it; the CSV kind writes the CSV as before.
  dialogs->savePaths.push_back(ExportPath("again.xlsx"));
  dialogs->saveKinds.push_back(ReportPage::kXlsx);
  Window().Report.Button_ReportExport->click();
  EXPECT_EQ(State(), "已匯出 15 筆至 " + ExportPath("again.xlsx"));
  EXPECT_EQ(ReadXlsx(ExportPath("again.xlsx")), read);
  dialogs->savePaths.push_back(ExportPath("plain"));
  dialogs->saveKinds.push_back(ReportPage::kCsv);
  Window().Report.Button_ReportExport->click();
  bool hadBom = false;
  EXPECT_EQ(ReadCsv(ExportPath("plain.csv"), hadBom).size(), 16u);
  // A workbook that cannot be written is told.
  dialogs->Take();
  dialogs->savePaths.push_back(ExportPath("no-such-folder/corrections.xlsx"));
  dialogs->saveKinds.push_back(ReportPage::kXlsx);
  Window().Report.Button_ReportExport->click();
  const Texts told = dialogs->Take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(
      told[1].rfind("warning: 無法寫入檔案 " + ExportPath("no-such-folder/corrections.xlsx"), 0),
      0u)
      << told[1];
}

}  // namespace
