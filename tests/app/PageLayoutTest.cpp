// The search and report pages at the size the window opens with, and larger: no control over
// another, every control inside its page and at least its smallest size, texts whole, list rows
// one text line high; the fields and lists grow with the window. Geometry, not pixels: the
// pages hold the texts of a real search and a real report on the sample databases.
// With VARNEL_SCREENSHOT_DIR set, each page is also saved there as a PNG as it is tested.
#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>

#include <map>
#include <string>
#include <vector>

#include "app/ReportPage.h"
#include "app/SearchPage.h"
#include "tests/support/SaleWindowFixture.h"
#include "tests/support/SearchFixture.h"

namespace {

using testing_support::AddSale;
using testing_support::SampleDb;

class PageLayoutTest : public testing_support::SaleWindowFixture {
 protected:
  PageLayoutTest() {
    AddSale(databases, {"000200007", 250, {}, {}, {"ZX11112222", "ZX11113333"}});
    AddSale(databases, {"001200003", 90, "zx1111-9", {}, {"QQ00000001"}});
    databases.Execute(SampleDb::Central,
                      "INSERT INTO POINT_PACK_HIST VALUES ('114/05/20', '001200003', '12345', 15,"
                      " '2026/12/12', '')");
  }

  app::SearchPage& Search() { return *Window().TabSheet5; }
  app::ReportPage& Report() { return *Window().TabSheet4; }

  // Shows the page and lays it out as the screen would.
  void Show(QWidget& page) {
    Window().PageControl1->setCurrentWidget(&page);
    QCoreApplication::processEvents();
    page.window()->layout()->activate();
    QCoreApplication::processEvents();
  }

  void SaveScreenshot(QWidget& page, const char* name) {
    const QByteArray dir = qgetenv("VARNEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    const QSize size = page.window()->size();
    page.window()->grab().save(QString::fromUtf8(dir) + "/" + name + "-" +
                               QString::number(size.width()) + "x" +
                               QString::number(size.height()) + ".png");
  }

  // Every check of the layout over `controls` of `page`.
  void ExpectLaidOut(QWidget& page, const std::vector<QWidget*>& controls) {
    const QRect area = page.rect();
    std::vector<QRect> placed;
    for (QWidget* control : controls) {
      const std::string name = control->objectName().toStdString();
      ASSERT_TRUE(control->isVisible()) << name;
      const QRect box(control->mapTo(&page, QPoint(0, 0)), control->size());
      placed.push_back(box);
      EXPECT_TRUE(area.contains(box)) << name << " lies outside its page";
      EXPECT_GE(control->width(), control->minimumSizeHint().width()) << name << " squeezed";
      EXPECT_GE(control->height(), control->minimumSizeHint().height()) << name << " squeezed";
      const QFontMetrics metrics = control->fontMetrics();
      if (auto* label = qobject_cast<QLabel*>(control)) {
        const QRect room = label->contentsRect();
        if (label->wordWrap())
          EXPECT_LE(label->heightForWidth(label->width()), label->height())
              << name << ": " << label->text().toStdString();
        else
          EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width())
              << name << ": " << label->text().toStdString();
      } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        EXPECT_LE(button->sizeHint().width(), button->width()) << name;
      } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        // The text and the frame around it.
        EXPECT_LE(metrics.horizontalAdvance(field->text()) + 8, field->width()) << name;
      } else if (auto* bar = qobject_cast<QProgressBar*>(control)) {
        EXPECT_LE(metrics.horizontalAdvance(bar->text()) + 8, bar->width()) << name;
      }
    }
    for (std::size_t i = 0; i < placed.size(); ++i)
      for (std::size_t j = i + 1; j < placed.size(); ++j)
        EXPECT_FALSE(placed[i].intersects(placed[j]))
            << controls[i]->objectName().toStdString() << " and "
            << controls[j]->objectName().toStdString() << " overlap";
  }

  // Rows one text line high (with the cell's margins), far from two.
  static void ExpectOneLineRows(const QTableView& grid) {
    ASSERT_GT(grid.model()->rowCount(), 0) << grid.objectName().toStdString();
    const int line = grid.fontMetrics().height();
    EXPECT_GE(grid.rowHeight(0), line);
    EXPECT_LE(grid.rowHeight(0), line + line / 2) << grid.objectName().toStdString();
  }

  std::vector<QWidget*> SearchControls() {
    const testing_support::SearchPageControls& p = Window().Search;
    return {p.Label_SearchTerminals, p.Ed_Terminals,      p.Label_SearchText,
            p.Ed_SearchText,         p.Button_Search,     p.Button_StopSearch,
            p.ProgressBar_Search,    p.Label_SearchState, p.Splitter_SearchLists,
            p.Label_TerminalDetail};
  }
  std::vector<QWidget*> ReportControls() {
    const testing_support::ReportPageControls& p = Window().Report;
    return {p.Label_ReportFrom,  p.Ed_ReportFrom,      p.Label_ReportTo,  p.Ed_ReportTo,
            p.Button_ReportRun,  p.Label_ReportFilter, p.Ed_ReportFilter, p.Button_ReportExport,
            p.Label_ReportState, p.PageControl2};
  }

  // Runs a search of the sample day and a report of its period, to fill the pages.
  void FillPages() {
    TypeDateAndTerminal("114/05/20", "");
    Show(Search());
    Window().Search.Ed_Terminals->setText("0001-0020,12");
    Window().Search.Ed_SearchText->setText("zx1111");
    Window().Search.Button_Search->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Search().Searching(); }, 30000));
    Window().Search.Grid_Terminals->setCurrentIndex(Window().Search.DS_Terminals->index(2, 0));
    Show(Report());
    Window().Report.Ed_ReportFrom->setText("2026/12/01");
    Window().Report.Ed_ReportTo->setText("2026/12/31");
    Window().Report.Button_ReportRun->click();
  }
};

TEST_F(PageLayoutTest, PagesFitTheWindowAsItOpensAndGrowWithIt) {
  Create();
  ASSERT_EQ(Search().window()->size(), QSize(804, 565));  // the size the window opens with
  FillPages();

  Show(Search());
  SaveScreenshot(Search(), "search");
  ExpectLaidOut(Search(), SearchControls());
  ExpectOneLineRows(*Window().Search.Grid_Found);
  ExpectOneLineRows(*Window().Search.Grid_Terminals);
  EXPECT_FALSE(Window().Search.Label_TerminalDetail->text().isEmpty());
  Show(Report());
  SaveScreenshot(Report(), "report");
  ExpectLaidOut(Report(), ReportControls());
  ExpectOneLineRows(*Window().Report.Grid(app::ReportPage::kCorrectionsTab));

  const int searchTextWidth = Window().Search.Ed_SearchText->width();
  const QSize foundSize = Window().Search.Grid_Found->size();
  const int filterWidth = Window().Report.Ed_ReportFilter->width();
  const QSize reportGridSize = Window().Report.PageControl2->size();
  Search().window()->resize(1200, 800);
  Show(Search());
  SaveScreenshot(Search(), "search");
  ExpectLaidOut(Search(), SearchControls());
  EXPECT_GT(Window().Search.Ed_SearchText->width(), searchTextWidth);
  EXPECT_GT(Window().Search.Grid_Found->width(), foundSize.width());
  EXPECT_GT(Window().Search.Grid_Found->height(), foundSize.height());
  Show(Report());
  SaveScreenshot(Report(), "report");
  ExpectLaidOut(Report(), ReportControls());
  EXPECT_GT(Window().Report.Ed_ReportFilter->width(), filterWidth);
  EXPECT_GT(Window().Report.PageControl2->width(), reportGridSize.width());
  EXPECT_GT(Window().Report.PageControl2->height(), reportGridSize.height());
}

// Every control of the window has a name of its own, so that nothing that finds a control by
// its name finds another.
TEST_F(PageLayoutTest, ObjectNamesAreUniqueInTheWindow) {
  Create();
  std::map<QString, int> names;
  for (const QWidget* widget : Search().window()->findChildren<QWidget*>()) {
    // The scroll buttons of each tab bar are Qt's own.
    if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_") ||
        qobject_cast<const QTabBar*>(widget->parentWidget()))
      continue;
    ++names[widget->objectName()];
  }
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name.toStdString();
}

}  // namespace
