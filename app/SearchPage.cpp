#include "app/SearchPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "app/QtBig5.h"
#include "app/SalesListPage.h"
#include "app/WindowTexts.h"
#include "db/FirebirdDriver.h"
#include "platform/IdIcmpClient.h"
#include "platform/IniFile.h"

namespace app {
namespace {

constexpr int kDefaultParallel = desk::kDefaultSearchParallel;

bool IsEnterKey(const QKeyEvent& key) {
  return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

bool IsFinal(desk::TerminalState state) {
  return state != desk::TerminalState::Waiting && state != desk::TerminalState::Searching;
}

std::string Arg(const std::string& big5Pattern, std::size_t value) {
  return app::big5::FromQString(app::big5::ToQString(big5Pattern).arg(value));
}

std::string StateText(const desk::TerminalStatus& status) {
  const WindowTexts& t = Texts();
  using desk::TerminalState;
  switch (status.State) {
    case TerminalState::Waiting:
      return t.SearchWaiting;
    case TerminalState::Searching:
      return t.SearchRunning;
    case TerminalState::Found:
      return Arg(t.SearchFound, status.Found);
    case TerminalState::NoAddress:
      return t.TerminalNotFound;
    case TerminalState::LinkFailed:
      return t.LinkFailed + (status.Reason.empty() ? "" : ": " + status.Reason);
    case TerminalState::ConnectFailed:
      return t.SearchConnectFailed + status.Reason;
    case TerminalState::TimedOut:
      return t.SearchTimedOut + status.Reason;
    case TerminalState::QueryFailed:
      return t.QueryFailed.substr(1) + " " + status.Reason;
    case TerminalState::Cancelled:
      return t.SearchCancelled;
  }
  return {};
}

std::vector<std::string> StatusRow(const desk::TerminalStatus& status) {
  std::string seconds;
  if (IsFinal(status.State) && status.State != desk::TerminalState::NoAddress &&
      status.State != desk::TerminalState::Cancelled) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", status.Seconds);
    seconds = text;
  }
  return {status.MchNo, status.Address, StateText(status), seconds};
}

std::vector<std::string> FoundTitles() {
  std::vector<std::string> titles{Texts().Label1};
  for (const std::string& title : Texts().SalesListTitles) titles.push_back(title);
  return titles;
}

std::vector<std::string> StatusTitles() {
  const auto& titles = Texts().SearchStatusTitles;
  return {std::begin(titles), std::end(titles)};
}

QTableView* ListGrid(QWidget* parent, const char* name, QAbstractItemModel* model) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(name);
  grid->setModel(model);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  return grid;
}

}  // namespace

// Carries what the search's threads tell onto the window's thread; a message of a search that
// has since been stopped or replaced is dropped there.
class SearchPage::Observer final : public desk::ISearchObserver {
 public:
  Observer(SearchPage& page, unsigned generation) : page_(page), generation_(generation) {}

  void TerminalsListed(const std::vector<desk::TerminalStatus>& terminals) override {
    Post([terminals](SearchPage& page) { page.TerminalsListed(terminals); });
  }
  void StatusChanged(std::size_t index, const desk::TerminalStatus& status) override {
    Post([index, status](SearchPage& page) { page.StatusChanged(index, status); });
  }
  void SalesFound(const std::string& mchNo, const db::RowSet& sales) override {
    Post([mchNo, sales](SearchPage& page) { page.SalesFound(mchNo, sales); });
  }
  void Finished(const std::string& error) override {
    Post([error](SearchPage& page) { page.Finished(error); });
  }

 private:
  template <typename Message>
  void Post(Message message) {
    SearchPage* page = &page_;
    const unsigned generation = generation_;
    QMetaObject::invokeMethod(
        page,
        [page, generation, message = std::move(message)] {
          if (generation == page->generation_ && !page->finished_) message(*page);
        },
        Qt::QueuedConnection);
  }

  SearchPage& page_;
  unsigned generation_;
};

SearchPage::SearchPage(desk::SaleDesk& desk, IPageHost& window)
    : QWidget(nullptr), desk_(desk), window_(window) {
  setObjectName("TabSheet5");
  const WindowTexts& t = Texts();
  Label14 = new QLabel(app::big5::ToQString(t.Label14), this);
  Label14->setObjectName("Label14");
  Ed_Terminals = new QLineEdit(this);
  Ed_Terminals->setObjectName("Ed_Terminals");
  Ed_Terminals->setFixedWidth(120);
  Label15 = new QLabel(app::big5::ToQString(t.Label15), this);
  Label15->setObjectName("Label15");
  Ed_SearchText = new QLineEdit(this);
  Ed_SearchText->setObjectName("Ed_SearchText");
  Ed_SearchText->setFixedWidth(160);
  SpeedButton11 = new QToolButton(this);
  SpeedButton11->setObjectName("SpeedButton11");
  SpeedButton11->setText(app::big5::ToQString(t.SpeedButton11));
  SpeedButton11->setFocusPolicy(Qt::NoFocus);
  SpeedButton12 = new QToolButton(this);
  SpeedButton12->setObjectName("SpeedButton12");
  SpeedButton12->setText(app::big5::ToQString(t.SpeedButton12));
  SpeedButton12->setFocusPolicy(Qt::NoFocus);
  SpeedButton12->setEnabled(false);
  ProgressBar_Search = new QProgressBar(this);
  ProgressBar_Search->setObjectName("ProgressBar_Search");
  ProgressBar_Search->setRange(0, 1);
  ProgressBar_Search->setValue(0);
  ProgressBar_Search->setFormat("%v/%m");
  Label_SearchState = new QLabel(this);
  Label_SearchState->setObjectName("Label_SearchState");

  DS_Found = new RowsModel(this);
  DS_Found->SetRows(FoundTitles(), {});
  Filter_Found = new ListFilter(this);
  Filter_Found->setSourceModel(DS_Found);
  Grid_Found = ListGrid(this, "Grid_Found", Filter_Found);
  Grid_Found->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  Grid_Found->setSortingEnabled(true);
  DS_Terminals = new RowsModel(this);
  DS_Terminals->SetRows(StatusTitles(), {});
  Grid_Terminals = ListGrid(this, "Grid_Terminals", DS_Terminals);
  Grid_Terminals->horizontalHeader()->setStretchLastSection(false);

  auto* bar = new QHBoxLayout;
  for (QWidget* widget :
       std::initializer_list<QWidget*>{Label14, Ed_Terminals, Label15, Ed_SearchText, SpeedButton11,
                                       SpeedButton12, ProgressBar_Search})
    bar->addWidget(widget);
  bar->addWidget(Label_SearchState, 1);
  auto* lists = new QSplitter(this);
  lists->addWidget(Grid_Found);
  lists->addWidget(Grid_Terminals);
  lists->setStretchFactor(0, 3);
  lists->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(lists, 1);
  window_.AddPage(*this, app::big5::ToQString(t.TabSheet5));

  connect(SpeedButton11, &QToolButton::clicked, this, &SearchPage::Search);
  connect(SpeedButton12, &QToolButton::clicked, this, &SearchPage::StopSearch);
  connect(Grid_Found, &QTableView::doubleClicked, this, &SearchPage::ChooseSale);
  for (QWidget* field :
       std::initializer_list<QWidget*>{Ed_Terminals, Ed_SearchText, Grid_Found, Grid_Terminals})
    field->installEventFilter(this);
}

// Searches whose workers are still ending (a connect the library does not let go of before its
// time-out) are left to end on a thread of their own, so that closing the window never waits.
SearchPage::~SearchPage() {
  RetireSearch();
  for (std::unique_ptr<desk::TerminalSearch>& search : retired_) {
    search->Cancel();
    if (!search->Ended()) std::thread([ending = std::move(search)] { ending->Wait(); }).detach();
  }
}

bool SearchPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto& key = static_cast<const QKeyEvent&>(*event);
  if (key.key() == Qt::Key_Escape && Searching()) {
    StopSearch();
    return true;
  }
  if (key.key() == Qt::Key_F5 || (watched == Ed_SearchText && IsEnterKey(key))) {
    Search();
    return true;
  }
  if (watched == Ed_Terminals && IsEnterKey(key)) {
    Ed_SearchText->setFocus(Qt::OtherFocusReason);
    return true;
  }
  if (watched == Grid_Found && IsEnterKey(key)) {
    ChooseSale();
    return true;
  }
  return false;
}

desk::SearchSettings SearchPage::Settings() const {
  platform::TIniFile morlan(desk_.SettingsPath("morlan.ini"));
  desk::SearchSettings settings;
  settings.Driver = std::make_shared<db::FirebirdDriver>();
  const db::TSQLConnection& central = desk_.SQLConnection1;
  settings.Central = central.LoadParamsOnConnect && central.LoadProfile
                         ? central.LoadProfile(central.ConnectionName)
                         : central.Params;
  settings.Reach = desk::ReadReachSettings(morlan, {});
  settings.Reach.PosLoc = window_.TerminalPath();
  settings.Reach.LinkDetection = window_.LinkDetection();
  const int parallel = morlan.ReadInteger("default", "SEARCH_PARALLEL", kDefaultParallel);
  settings.Parallel = parallel > 0 ? parallel : kDefaultParallel;
  settings.NewEchoClient = [] { return std::make_shared<platform::TIdIcmpClient>(); };
  return settings;
}

void SearchPage::Search() {
  if (Searching()) return;
  desk::TerminalSelection terminals;
  try {
    terminals = desk::TerminalSelection::Parse(app::big5::FromQString(Ed_Terminals->text()));
  } catch (const std::invalid_argument& error) {
    Label_SearchState->setText(app::big5::ToQString(Texts().SearchSelectionBad) +
                               QString::fromUtf8(error.what()));
    Ed_Terminals->setFocus(Qt::OtherFocusReason);
    return;
  }
  desk::SearchSettings settings;
  try {
    settings = Settings();
  } catch (const std::exception& error) {  // the connection profile cannot be read
    Label_SearchState->setText(app::big5::ToQString(Texts().SearchTerminalsUnread + error.what()));
    return;
  }
  RetireSearch();
  ++generation_;
  finished_ = false;
  found_ = 0;
  stopped_ = false;
  statuses_.clear();
  searchedDate_ = window_.EnteredDate();
  DS_Found->SetRows(FoundTitles(), {});
  DS_Terminals->SetRows(StatusTitles(), {});
  ShowProgress();
  SpeedButton11->setEnabled(false);
  SpeedButton12->setEnabled(true);
  observer_ = std::make_unique<Observer>(*this, generation_);
  search_ = std::make_unique<desk::TerminalSearch>(std::move(settings), *observer_);
  search_->Start(searchedDate_, terminals,
                 desk::SearchText(app::big5::FromQString(Ed_SearchText->text())));
}

void SearchPage::RetireSearch() {
  std::erase_if(retired_, [](const auto& search) { return search->Ended(); });
  if (search_) retired_.push_back(std::move(search_));
}

void SearchPage::StopSearch() {
  if (!Searching()) return;
  search_->Cancel();
  stopped_ = true;
  for (std::size_t i = 0; i < statuses_.size(); ++i) {
    if (IsFinal(statuses_[i].State)) continue;
    statuses_[i].State = desk::TerminalState::Cancelled;
    DS_Terminals->SetRow(static_cast<int>(i), StatusRow(statuses_[i]));
  }
  Finished({});
}

void SearchPage::TerminalsListed(const std::vector<desk::TerminalStatus>& terminals) {
  statuses_ = terminals;
  std::vector<std::vector<std::string>> rows;
  for (const desk::TerminalStatus& status : terminals) rows.push_back(StatusRow(status));
  DS_Terminals->SetRows(StatusTitles(), rows);
  ShowProgress();
}

void SearchPage::StatusChanged(std::size_t index, const desk::TerminalStatus& status) {
  statuses_.at(index) = status;
  DS_Terminals->SetRow(static_cast<int>(index), StatusRow(status));
  ShowProgress();
}

void SearchPage::SalesFound(const std::string& mchNo, const db::RowSet& sales) {
  std::vector<std::vector<std::string>> rows = SalesListRows(sales, mchNo);
  for (std::vector<std::string>& row : rows) row.insert(row.begin(), mchNo);
  found_ += rows.size();
  DS_Found->AppendRows(rows);
  if (!Grid_Found->currentIndex().isValid()) Grid_Found->setCurrentIndex(Filter_Found->index(0, 0));
  ShowProgress();
}

void SearchPage::Finished(const std::string& error) {
  finished_ = true;
  SpeedButton11->setEnabled(true);
  SpeedButton12->setEnabled(false);
  ShowProgress();
  if (!error.empty())
    Label_SearchState->setText(app::big5::ToQString(Texts().SearchTerminalsUnread + error));
}

void SearchPage::ShowProgress() {
  std::size_t ended = 0;
  for (const desk::TerminalStatus& status : statuses_) ended += IsFinal(status.State) ? 1 : 0;
  ProgressBar_Search->setRange(0, std::max<int>(1, static_cast<int>(statuses_.size())));
  ProgressBar_Search->setValue(static_cast<int>(ended));
  QString summary =
      app::big5::ToQString(Texts().SearchSummary).arg(ended).arg(statuses_.size()).arg(found_);
  if (stopped_) summary += " " + app::big5::ToQString(Texts().SearchCancelled);
  Label_SearchState->setText(summary);
}

void SearchPage::ChooseSale() {
  const QModelIndex current = Grid_Found->currentIndex();
  if (!current.isValid()) return;
  auto text = [&](int column) {
    return app::big5::FromQString(Filter_Found->index(current.row(), column).data().toString());
  };
  window_.QuerySale(searchedDate_, text(0), text(1));
}

}  // namespace app
