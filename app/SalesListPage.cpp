#include "app/SalesListPage.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "db/Catalogue.h"
#include "db/SaleNumber.h"
#include "platform/TextForms.h"

namespace app {
namespace {

// Columns of the day's statement.
enum SalesColumn { kSalNo, kSalTime, kSalAmt, kIcCard, kCoNo, kInv3Sw, kInvoices, kTrnCode };

std::string InvoiceKindText(const std::string& inv3Sw) {
  for (const std::string& kind : Texts().InvoiceKinds)
    if (!inv3Sw.empty() && platform::FirstCharacter(kind) == inv3Sw) return kind;
  return inv3Sw;
}

std::string WithoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool IsEnterKey(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

bool IsRowMoveKey(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> Titles() {
  const auto& titles = Texts().SalesListTitles;
  return {std::begin(titles), std::end(titles)};
}

}  // namespace

namespace {

// The rows of the day's statement in sale number order.
std::vector<std::size_t> SaleOrder(const db::RowSet& sales) {
  std::vector<std::string> numbers;
  numbers.reserve(sales.Rows.size());
  for (const std::vector<db::Cell>& sale : sales.Rows)
    numbers.push_back(db::SplitSalNo(sale[kSalNo].Text).SaleNo);
  std::vector<std::size_t> order(sales.Rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
  return order;
}

}  // namespace

std::vector<std::vector<std::string>> SalesListRows(const db::RowSet& sales) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(sales.Rows.size());
  for (std::size_t index : SaleOrder(sales)) {
    const std::vector<db::Cell>& sale = sales.Rows[index];
    const db::Cell& trnCode = sale[kTrnCode];
    rows.push_back({db::SplitSalNo(sale[kSalNo].Text).SaleNo, sale[kSalTime].Text,
                    sale[kSalAmt].Text, sale[kIcCard].Text, sale[kCoNo].Text,
                    InvoiceKindText(sale[kInv3Sw].Text), sale[kInvoices].Text,
                    !trnCode.IsNull && WithoutTrailingBlanks(trnCode.Text).empty()
                        ? Texts().WaitingToSend
                        : std::string()});
  }
  return rows;
}

std::vector<desk::ListedSale> ListedSales(const std::string& salDate, const db::RowSet& sales) {
  std::vector<desk::ListedSale> listed;
  listed.reserve(sales.Rows.size());
  for (std::size_t index : SaleOrder(sales))
    listed.push_back(desk::ListedSaleOf(salDate, sales.Rows[index]));
  return listed;
}

SalesListPage::SalesListPage(desk::SaleDesk& desk, IPageHost& window)
    : QWidget(nullptr), desk_(desk), window_(window) {
  setObjectName("TabSheet2");
  const WindowTexts& t = Texts();
  Label11 = new QLabel(app::big5::ToQString(t.Label11), this);
  Label11->setObjectName("Label11");
  Ed_Filter = new QLineEdit(this);
  Ed_Filter->setObjectName("Ed_Filter");
  Ed_Filter->setFixedWidth(160);
  SpeedButton8 = new QToolButton(this);
  SpeedButton8->setObjectName("SpeedButton8");
  SpeedButton8->setText(app::big5::ToQString(t.SpeedButton8));
  SpeedButton8->setFocusPolicy(Qt::NoFocus);
  Label_ListState = new QLabel(this);
  Label_ListState->setObjectName("Label_ListState");

  DS_Sales = new RowsModel(this);
  Filter_Sales = new ListFilter(this);
  Filter_Sales->setSourceModel(DS_Sales);
  Grid_Sales = new QTableView(this);
  Grid_Sales->setObjectName("Grid_Sales");
  Grid_Sales->setModel(Filter_Sales);
  Grid_Sales->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid_Sales->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid_Sales->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid_Sales->verticalHeader()->hide();
  // The rows come in sale number order; a title click sorts by its column.
  Grid_Sales->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  Grid_Sales->setSortingEnabled(true);

  auto* bar = new QHBoxLayout;
  bar->addWidget(Label11);
  bar->addWidget(Ed_Filter);
  bar->addWidget(SpeedButton8);
  bar->addWidget(Label_ListState, 1);
  Batch_Sales = new MemberBatchPanel(desk_, window_, *Grid_Sales, *DS_Sales, *Filter_Sales,
                                     "Batch_Sales", this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(Grid_Sales, 1);
  layout->addWidget(Batch_Sales);
  window_.AddPage(*this, app::big5::ToQString(t.TabSheet2));

  connect(SpeedButton8, &QToolButton::clicked, this, &SalesListPage::ListDay);
  connect(Ed_Filter, &QLineEdit::textChanged, this, &SalesListPage::FilterChanged);
  connect(Grid_Sales, &QTableView::doubleClicked, this, &SalesListPage::ChooseSale);
  window_.WatchKeyFields(*this);
  for (QWidget* field : std::initializer_list<QWidget*>{Ed_Filter, Grid_Sales})
    field->installEventFilter(this);
}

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
  const std::string databaseBefore = desk_.TerminalDatabase();
  bool listed = false;
  platform::RunHandler(window_.Dialogs(), [&] {
    window_.QueryTerminal([&] {
      Load(date, terminal);
      listed = true;
    });
    if (!listed) ShowState(desk_.Reach().TerminalIP() + Texts().QueryFailed);
  });
  CloseSaleOfAnotherDatabase(databaseBefore);
  if (!listed) return;
  window_.ShowPage(*this);
  Ed_Filter->clear();
  Ed_Filter->setFocus(Qt::OtherFocusReason);
}

void SalesListPage::Load(const std::string& date, const std::string& terminal) {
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
  window_.QuerySale(
      listedDate_, listedTerminal_,
      app::big5::FromQString(Filter_Sales->index(current.row(), 0).data().toString()));
}

void SalesListPage::CloseSaleOfAnotherDatabase(const std::string& databaseBefore) {
  if (desk_.TerminalDatabase() == databaseBefore || !desk_.CDS_Main.Active()) return;
  desk_.CloseSale();
}

}  // namespace app
