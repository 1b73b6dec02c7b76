/*
 * Lists the corrections made to the loaded sale, with a line of text above the list when there is
 * something to explain. Notices from the desk end in Refresh, which marks the content stale; Load
 * then runs at once or from showEvent. Load has HistoryRows turn the result into texts, and Show
 * puts list and line up together, so they cannot disagree.
 */
#include "app/HistoryPage.h"

#include <QVBoxLayout>

#include "app/FailureLog.h"
#include "app/ListGrids.h"
#include "app/ListRows.h"
#include "app/QtBig5.h"
#include "app/WaitCursor.h"
#include "app/WindowTexts.h"
#include "db/Catalogue.h"

namespace app {
namespace {

std::vector<std::string> Titles() {
  const auto& titles = Texts().HistoryTitles;
  return {std::begin(titles), std::end(titles)};
}

}  // namespace

HistoryPage::HistoryPage(desk::SaleDesk& desk, IPageHost& window) : QWidget(nullptr), desk_(desk) {
  setObjectName("TabSheet3");
  Label_HistoryState = new QLabel(this);
  Label_HistoryState->setObjectName("Label_HistoryState");
  DS_History = new RowsModel(this);
  DS_History->setObjectName("DS_History");
  Grid_History =
      MakeListGrid(this, "Grid_History", DS_History, QAbstractItemView::ExtendedSelection);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label_HistoryState);
  layout->addWidget(Grid_History, 1);
  window.AddPage(*this, app::big5::ToQString(Texts().TabSheet3));
  // Registered last, when the label and the model that Show writes to exist.
  desk_.AddObserver(this);
}

HistoryPage::~HistoryPage() { desk_.RemoveObserver(this); }

void HistoryPage::Refresh() {
  stale_ = true;
  if (isVisible()) Load();
}

void HistoryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Load();
}

void HistoryPage::Load() {
  // Cleared before reading, so a failed read is not repeated each time the page is shown, only
  // after the next notice from the desk.
  stale_ = false;
  if (!desk_.HasLoadedSale()) {
    Show({}, Texts().HistoryNoSale);
    return;
  }
  const db::catalogue::SaleKey key = desk_.LoadedSaleKey();
  try {
    const WaitCursor waiting;
    const std::vector<std::vector<std::string>> rows = HistoryRows(desk_.History(key));
    Show(rows, rows.empty() ? Texts().HistoryEmpty : std::string());
  } catch (const std::exception& error) {
    LogFailure("history", "reading the central database",
               desk_.CentralConnection().Params.Value("Database"), error.what());
    // Empties the list too, so rows of an earlier sale do not stay under the error.
    Show({}, error.what());  // the driver's text, as the error box would show it
  }
}

void HistoryPage::Show(const std::vector<std::vector<std::string>>& rows,
                       const std::string& state) {
  DS_History->SetRows(Titles(), rows);
  Label_HistoryState->setText(app::big5::ToQString(state));
  Label_HistoryState->setVisible(!state.empty());
}

}  // namespace app
