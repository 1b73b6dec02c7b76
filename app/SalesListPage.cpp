/*
 * Lists the sales of one day of a terminal and hands the chosen one to the window's sale query.
 * ListDay takes the date and terminal from the window and calls Load from inside the window's
 * terminal query; Load fills the model, the batch panel and the state text. The date and terminal
 * last loaded are kept, because ChooseSale asks for a sale of the list shown, whatever the entry
 * fields hold by then. The grid looks through a filtering and sorting proxy, so its row numbers
 * are the proxy's and not the model's.
 */
#include "app/SalesListPage.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/KeyCodes.h"
#include "app/ListGrids.h"
#include "app/ListRows.h"
#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "db/Catalogue.h"
#include "db/SaleNumber.h"
#include "platform/TextForms.h"

namespace app {
namespace {

std::vector<std::string> Titles() {
  const auto& titles = Texts().SalesListTitles;
  return {std::begin(titles), std::end(titles)};
}

}  // namespace

SalesListPage::SalesListPage(desk::SaleDesk& desk, IPageHost& window)
    : QWidget(nullptr), desk_(desk), window_(window) {
  setObjectName("TabSheet2");
  const WindowTexts& t = Texts();
  Label_ListFilter = new QLabel(app::big5::ToQString(t.FilterLabel), this);
  Label_ListFilter->setObjectName("Label_ListFilter");
  Ed_Filter = new QLineEdit(this);
  Ed_Filter->setObjectName("Ed_Filter");
  Ed_Filter->setFixedWidth(160);
  Button_ListDay = new QToolButton(this);
  Button_ListDay->setObjectName("Button_ListDay");
  Button_ListDay->setText(app::big5::ToQString(t.Button_ListDay));
  Button_ListDay->setFocusPolicy(Qt::NoFocus);
  Label_ListState = new QLabel(this);
  Label_ListState->setObjectName("Label_ListState");

  DS_Sales = new RowsModel(this);
  DS_Sales->setObjectName("DS_Sales");
  Filter_Sales = new ListFilter(this);
  Filter_Sales->setSourceModel(DS_Sales);
  Grid_Sales = MakeListGrid(this, "Grid_Sales", Filter_Sales);
  SortByTitles(*Grid_Sales);  // the rows come in sale number order

  auto* bar = new QHBoxLayout;
  bar->addWidget(Label_ListFilter);
  bar->addWidget(Ed_Filter);
  bar->addWidget(Button_ListDay);
  bar->addWidget(Label_ListState, 1);
  Batch_Sales = new MemberBatchPanel(desk_, window_, *Grid_Sales, *DS_Sales, *Filter_Sales,
                                     "Batch_Sales", this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(Grid_Sales, 1);
  layout->addWidget(Batch_Sales);
  window_.AddPage(*this, app::big5::ToQString(t.TabSheet2));

  connect(Button_ListDay, &QToolButton::clicked, this, &SalesListPage::ListDay);
  connect(Ed_Filter, &QLineEdit::textChanged, this, &SalesListPage::FilterChanged);
  connect(Grid_Sales, &QTableView::doubleClicked, this, &SalesListPage::ChooseSale);
  window_.WatchKeyFields(*this);
  for (QWidget* field : std::initializer_list<QWidget*>{Ed_Filter, Grid_Sales})
    field->installEventFilter(this);
}

// F4 is taken from whichever watched field it comes, Enter and the row keys only from the page's
// own. True ends the key here, false lets the field have it.
bool SalesListPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto& key = static_cast<QKeyEvent&>(*event);
  if (key.key() == Qt::Key_F4) {
    ListDay();
    return true;
  }
  if ((watched == Ed_Filter || watched == Grid_Sales) && IsEnterKey(key)) {
    ChooseSale();
    return true;
  }
  if (watched == Ed_Filter && IsRowMoveKey(key)) {
    // The filter field keeps the focus while the grid's current row moves. The sent key passes
    // this filter again with the grid as watched, so it is not forwarded twice.
    QKeyEvent forwarded(key.type(), key.key(), key.modifiers());
    QCoreApplication::sendEvent(Grid_Sales, &forwarded);
    return true;
  }
  return false;
}

void SalesListPage::ListDay() {
  if (Batch_Sales->Running()) return;  // its rows stay until it ends
  const std::string date = window_.EnteredDate();
  const std::string terminal = window_.EnteredTerminal();
  // Taken before the query, which may point the connection at another database.
  const std::string databaseBefore = desk_.TerminalDatabase();
  bool listed = false;
  platform::RunHandler(window_.Dialogs(), [&] {
    window_.QueryTerminal([&] {
      Load(date, terminal);
      listed = true;
    });
    if (!listed) ShowState(desk_.Reach().TerminalIP() + Texts().QueryFailed);
  });
  // Comes before the early return, since the connection may have moved even when the day was not
  // listed.
  CloseSaleOfAnotherDatabase(databaseBefore);
  if (!listed) return;
  window_.ShowPage(*this);
  // Clearing a filter left over fires FilterChanged, which selects the first row anew. An empty
  // field fires nothing, and the row Load selected stays.
  Ed_Filter->clear();
  Ed_Filter->setFocus(Qt::OtherFocusReason);
}

void SalesListPage::Load(const std::string& date, const std::string& terminal) {
  // Read before anything is changed: if it throws, the old list, its batch sales and its date and
  // terminal still belong together.
  const db::RowSet sales = desk_.SalesOfDay(date, terminal);
  DS_Sales->SetRows(Titles(), SalesListRows(sales));
  Batch_Sales->SetSales(ListedSales(date, sales));
  listedDate_ = date;
  listedTerminal_ = db::TerminalNumber(terminal);
  ShowState(sales.Rows.empty()
                ? Texts().SalesListEmpty
                : app::big5::FromQString(
                      app::big5::ToQString(Texts().SalesListCount).arg(sales.Rows.size())));
  SelectFirstRow();
}

void SalesListPage::ShowState(const std::string& big5Text) {
  Label_ListState->setText(app::big5::ToQString(big5Text));
}

void SalesListPage::FilterChanged(const QString& text) {
  // A fixed string, so that a dot or an asterisk is looked for as typed and not as a pattern.
  Filter_Sales->setFilterFixedString(text);
  SelectFirstRow();
}

void SalesListPage::SelectFirstRow() {
  // No row: nothing is current. The row is not chosen for a member batch.
  Grid_Sales->selectionModel()->setCurrentIndex(Filter_Sales->index(0, 0),
                                                QItemSelectionModel::NoUpdate);
}

void SalesListPage::ChooseSale() {
  const QModelIndex current = Grid_Sales->currentIndex();
  if (!current.isValid()) return;
  // The sale number is in column 0, whichever cell was clicked. It is read through the proxy, as
  // the current row counts the sorted and filtered rows.
  window_.QuerySale(
      listedDate_, listedTerminal_,
      app::big5::FromQString(Filter_Sales->index(current.row(), 0).data().toString()));
}

void SalesListPage::CloseSaleOfAnotherDatabase(const std::string& databaseBefore) {
  if (desk_.TerminalDatabase() == databaseBefore || !desk_.CDS_Main.Active()) return;
  desk_.CloseSale();
}

}  // namespace app
