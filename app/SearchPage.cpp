/*
 * Searches many terminals for the sales of a date and shows the sales found beside the state of
 * each terminal. Search checks the input, puts the previous search away and starts a new one; its
 * threads tell an Observer, which queues each message to the window's thread, where the lists and
 * the progress are updated. The generation number and finished_ decide there whether a message
 * still counts. A search is over for the page when it is stopped, when each listed terminal has
 * ended or when the search itself says so, and its object may live on in retired_ until its
 * threads have ended.
 */
#include "app/SearchPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "app/KeyCodes.h"
#include "app/ListGrids.h"
#include "app/ListRows.h"
#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "desk/SearchRules.h"

namespace app {
namespace {

// A cancelled terminal is final too, so code that counts the searched ones has to test for
// Cancelled first.
bool IsFinal(desk::TerminalState state) {
  return state != desk::TerminalState::Waiting && state != desk::TerminalState::Searching;
}

QString Q(const std::string& big5) { return app::big5::ToQString(big5); }

// The place marker is filled in the Qt text and the result turned back to Big5, as the rows are
// handed to the model in Big5.
std::string Arg(const std::string& big5Pattern, std::size_t value) {
  return app::big5::FromQString(Q(big5Pattern).arg(value));
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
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
      // The colon is added only when there is a reason to follow it.
      return t.LinkFailed + (status.Reason.empty() ? "" : ": " + status.Reason);
    case TerminalState::ConnectFailed:
      return t.SearchConnectFailed + status.Reason;
    case TerminalState::TimedOut:  // the echoes and the waits before it included
      return app::big5::FromQString(
                 Q(t.SearchTimedOut)
                     .arg(QString::fromLatin1(SecondsText(status.Seconds).c_str()))) +
             status.Reason;
    case TerminalState::QueryFailed:
      // The first byte serves where the text is joined straight to a terminal's address, as in the
      // day's list; here it is cut off. The text must not be empty, or substr throws.
      return t.QueryFailed.substr(1) + " " + status.Reason;
    case TerminalState::Cancelled:
      return t.SearchCancelled;
  }
  return {};
}

// The seconds are given only for a terminal that was tried and has ended: 12.34 shows as 12.3,
// while a waiting, cancelled or addressless terminal has an empty cell. The order of the four
// texts is relied on by the column widths, where the state is column 2.
std::vector<std::string> StatusRow(const desk::TerminalStatus& status) {
  std::string seconds;
  if (IsFinal(status.State) && status.State != desk::TerminalState::NoAddress &&
      status.State != desk::TerminalState::Cancelled)
    seconds = SecondsText(status.Seconds);
  return {status.MchNo, status.Address, StateText(status), seconds};
}

// The terminal number goes in front, which moves the sale number from column 0 to column 1.
// SalesFound builds its rows and ChooseSale reads them by this order.
std::vector<std::string> FoundTitles() {
  std::vector<std::string> titles{Texts().Label1};
  for (const std::string& title : Texts().SalesListTitles) titles.push_back(title);
  return titles;
}

std::vector<std::string> StatusTitles() {
  const auto& titles = Texts().SearchStatusTitles;
  return {std::begin(titles), std::end(titles)};
}

}  // namespace

// Carries what the search's threads tell onto the window's thread; a message of a search that
// has since been stopped or replaced is dropped there.
class SearchPage::Observer final : public desk::ISearchObserver {
 public:
  Observer(SearchPage& page, unsigned generation) : page_(page), generation_(generation) {}

  void TerminalsListed(const std::vector<desk::TerminalStatus>& terminals) override {
    // The arguments are copied into the message, because the references need not outlive this call
    // while the message runs later on another thread.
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
    // The page and the generation are copied out so that the queued call does not touch the
    // observer, which may have been replaced by then. The page is also the call's context, so
    // calls still queued when it is destroyed are not run.
    SearchPage* page = &page_;
    const unsigned generation = generation_;
    QMetaObject::invokeMethod(
        page,
        [page, generation, message = std::move(message)] {
          // Tested on the window's thread, where both members are changed, so no lock is needed.
          // After a second search has begun, a late message of generation 1 finds 2 here and is
          // dropped; finished_ drops the late ones of the same search.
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
  Label_SearchTerminals = new QLabel(Q(t.Label_SearchTerminals), this);
  Label_SearchTerminals->setObjectName("Label_SearchTerminals");
  Ed_Terminals = new QLineEdit(this);
  Ed_Terminals->setObjectName("Ed_Terminals");
  Ed_Terminals->setMinimumWidth(fontMetrics().horizontalAdvance("0001-0020,0031") + 12);
  Label_SearchText = new QLabel(Q(t.Label_SearchText), this);
  Label_SearchText->setObjectName("Label_SearchText");
  Ed_SearchText = new QLineEdit(this);
  Ed_SearchText->setObjectName("Ed_SearchText");
  Ed_SearchText->setMinimumWidth(fontMetrics().horizontalAdvance("AB12345678") + 12);
  Button_Search = new QToolButton(this);
  Button_Search->setObjectName("Button_Search");
  Button_Search->setText(Q(t.Button_Search));
  Button_Search->setFocusPolicy(Qt::NoFocus);
  Button_StopSearch = new QToolButton(this);
  Button_StopSearch->setObjectName("Button_StopSearch");
  Button_StopSearch->setText(Q(t.Button_StopSearch));
  Button_StopSearch->setFocusPolicy(Qt::NoFocus);
  Button_StopSearch->setEnabled(false);
  ProgressBar_Search = new QProgressBar(this);
  ProgressBar_Search->setObjectName("ProgressBar_Search");
  // A range of 0 to 0 would make the bar show its busy animation, so an idle bar has 1 as its end.
  ProgressBar_Search->setRange(0, 1);
  ProgressBar_Search->setValue(0);
  ProgressBar_Search->setFormat("0/0");
  ProgressBar_Search->setAlignment(Qt::AlignCenter);
  Label_SearchState = new QLabel(this);
  Label_SearchState->setObjectName("Label_SearchState");
  Label_SearchState->setWordWrap(true);
  Label_SearchState->setTextInteractionFlags(Qt::TextSelectableByMouse);

  DS_Found = new RowsModel(this);
  DS_Found->setObjectName("DS_Found");
  // The titles are set without rows so that the columns show before the first search.
  DS_Found->SetRows(FoundTitles(), {});
  Filter_Found = new ListFilter(this);
  Filter_Found->setSourceModel(DS_Found);
  Grid_Found = MakeListGrid(this, "Grid_Found", Filter_Found);
  KeepRowsOneLine(*Grid_Found);
  SortByTitles(*Grid_Found);
  DS_Terminals = new RowsModel(this);
  DS_Terminals->setObjectName("DS_Terminals");
  DS_Terminals->SetRows(StatusTitles(), {});
  // This grid has no sorting proxy: its row number is the terminal's index in statuses_ and in the
  // search's messages. StatusChanged and ShowTerminalDetail depend on that.
  Grid_Terminals = MakeListGrid(this, "Grid_Terminals", DS_Terminals);
  KeepRowsOneLine(*Grid_Terminals);
  // The number, address and seconds as wide as they are, the state taking the rest.
  QHeaderView* statusColumns = Grid_Terminals->horizontalHeader();
  statusColumns->setStretchLastSection(false);
  for (int column : {0, 1, 3})
    statusColumns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  statusColumns->setSectionResizeMode(2, QHeaderView::Stretch);
  Label_TerminalDetail = new QLabel(this);
  Label_TerminalDetail->setObjectName("Label_TerminalDetail");
  Label_TerminalDetail->setWordWrap(true);
  Label_TerminalDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The fields and buttons on one line, the fields taking the room the window gives; the
  // progress and its words on the next, the lists below, the current terminal's row whole
  // under them.
  auto* bar = new QHBoxLayout;
  bar->addWidget(Label_SearchTerminals);
  bar->addWidget(Ed_Terminals, 2);
  bar->addWidget(Label_SearchText);
  bar->addWidget(Ed_SearchText, 3);
  bar->addWidget(Button_Search);
  bar->addWidget(Button_StopSearch);
  auto* progress = new QHBoxLayout;
  progress->addWidget(ProgressBar_Search);
  progress->addWidget(Label_SearchState, 1);
  auto* lists = new QSplitter(this);
  lists->setObjectName("Splitter_SearchLists");
  lists->setChildrenCollapsible(false);
  lists->addWidget(Grid_Found);
  lists->addWidget(Grid_Terminals);
  lists->setStretchFactor(0, 3);
  lists->setStretchFactor(1, 2);
  Batch_Found = new MemberBatchPanel(desk_, window_, *Grid_Found, *DS_Found, *Filter_Found,
                                     "Batch_Found", this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addLayout(progress);
  layout->addWidget(Batch_Found);
  layout->addWidget(lists, 1);
  layout->addWidget(Label_TerminalDetail);
  window_.AddPage(*this, Q(t.TabSheet5));

  connect(Button_Search, &QToolButton::clicked, this, &SearchPage::Search);
  connect(Button_StopSearch, &QToolButton::clicked, this, &SearchPage::StopSearch);
  connect(Grid_Found, &QTableView::doubleClicked, this, &SearchPage::ChooseSale);
  // The selection model belongs to the model the grid shows, so this connection has to come after
  // the grid was given its model.
  connect(Grid_Terminals->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &SearchPage::ShowTerminalDetail);
  for (QWidget* field :
       std::initializer_list<QWidget*>{Ed_Terminals, Ed_SearchText, Grid_Found, Grid_Terminals})
    field->installEventFilter(this);
}

// Searches whose workers are still ending (a connect the library does not let go of before its
// time-out) are left to end on a thread of their own, so that closing the window never waits.
SearchPage::~SearchPage() {
  // Moves the current search among the retired ones, so that the loop deals with both alike.
  RetireSearch();
  for (std::unique_ptr<desk::TerminalSearch>& search : retired_) {
    search->Cancel();
    // The thread takes over the search and destroys it once the wait is over, as the page no
    // longer exists then. Searches that have ended go with retired_.
    if (!search->Ended()) std::thread([ending = std::move(search)] { ending->Wait(); }).detach();
  }
}

bool SearchPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto& key = static_cast<const QKeyEvent&>(*event);
  // Escape is taken only while a search runs; otherwise it goes on to the field.
  if (key.key() == Qt::Key_Escape && Searching()) {
    StopSearch();
    return true;
  }
  if (key.key() == Qt::Key_F5 || (watched == Ed_SearchText && IsEnterKey(key))) {
    Search();
    return true;
  }
  // Enter leads from the terminals to the search text, and from there starts the search.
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

void SearchPage::Search() {
  // A running member batch works on the rows of the found list, which a new search would clear.
  if (Searching() || Batch_Found->Running()) return;
  desk::TerminalSelection terminals;
  try {
    // The selection and the settings are both checked before anything is cleared, so a mistake in
    // the field or an unreadable profile leaves the last results on the page.
    terminals = desk::TerminalSelection::Parse(app::big5::FromQString(Ed_Terminals->text()));
  } catch (const desk::SelectionError& error) {
    const std::string& told = error.What() == desk::SelectionError::EndsBeforeItBegins
                                  ? Texts().SearchSelectionReversed
                                  : Texts().SearchSelectionBad;
    Label_SearchState->setText(Q(told).arg(Q(error.Item())));
    Ed_Terminals->setFocus(Qt::OtherFocusReason);
    return;
  }
  desk::SearchSettings settings;
  try {
    settings = desk_.SettingsOfSearch(window_.TerminalPath(), window_.LinkDetection());
  } catch (const std::exception& error) {  // the connection profile cannot be read
    Label_SearchState->setText(Q(Texts().SearchTerminalsUnread + error.what()));
    return;
  }
  // Has to come before the observer is replaced below, since the old search may refer to the old
  // observer until it is cancelled.
  RetireSearch();
  // Must change before finished_ is set back to false is of any effect: messages of the old search
  // still queued would otherwise pass the test in Post and land in the new lists.
  ++generation_;
  listed_ = false;
  finished_ = false;
  found_ = 0;
  stopped_ = false;
  statuses_.clear();
  // Kept for the whole search, as the date field may be changed meanwhile; the batch and
  // ChooseSale need the date the sales were found under.
  searchedDate_ = window_.EnteredDate();
  DS_Found->SetRows(FoundTitles(), {});
  Batch_Found->SetSales({});
  DS_Terminals->SetRows(StatusTitles(), {});
  // The reset of the model drops the current row without a currentChanged signal, so the old
  // detail would stay.
  Label_TerminalDetail->clear();
  ShowProgress();
  Button_Search->setEnabled(false);
  Button_StopSearch->setEnabled(true);
  // Made before the search, which is given a reference to it, and with the generation already
  // raised.
  observer_ = std::make_unique<Observer>(*this, generation_);
  search_ = std::make_unique<desk::TerminalSearch>(std::move(settings), *observer_);
  search_->Start(searchedDate_, terminals,
                 desk::SearchText(app::big5::FromQString(Ed_SearchText->text())));
}

void SearchPage::RetireSearch() {
  // Searches that have ended since are freed here, so the list does not grow with each search.
  std::erase_if(retired_, [](const auto& search) { return search->Ended(); });
  if (!search_) return;
  // Its observer goes with the next search: the cancel makes sure nothing is told to it any
  // more. Its terminals have all ended; only connections still closing are cut short.
  search_->Cancel();
  retired_.push_back(std::move(search_));
}

void SearchPage::StopSearch() {
  if (!Searching()) return;
  // Sales and states already queued but not yet shown are dropped as well, because Finished below
  // closes the page to them before the event loop runs again.
  search_->Cancel();
  // Set before Finished, whose progress text depends on it.
  stopped_ = true;
  for (std::size_t i = 0; i < statuses_.size(); ++i) {
    // Terminals that ended before the stop keep their outcome; the others are marked here, as no
    // message about them will be let through.
    if (IsFinal(statuses_[i].State)) continue;
    statuses_[i].State = desk::TerminalState::Cancelled;
    DS_Terminals->SetRow(static_cast<int>(i), StatusRow(statuses_[i]));
  }
  ShowTerminalDetail();
  Finished({});
}

void SearchPage::TerminalsListed(const std::vector<desk::TerminalStatus>& terminals) {
  // The order of this list gives the indexes that StatusChanged is called with later.
  statuses_ = terminals;
  std::vector<std::vector<std::string>> rows;
  for (const desk::TerminalStatus& status : terminals) rows.push_back(StatusRow(status));
  DS_Terminals->SetRows(StatusTitles(), rows);
  listed_ = true;
  ShowProgress();
  // A list that is empty, or in which no terminal is left to search, ends the search at once.
  EndIfEveryTerminalEnded();
}

void SearchPage::StatusChanged(std::size_t index, const desk::TerminalStatus& status) {
  // The index must be one of the listed terminals; at() throws otherwise.
  statuses_.at(index) = status;
  DS_Terminals->SetRow(static_cast<int>(index), StatusRow(status));
  // A change of texts does not change the current row and so gives no signal, hence the call by
  // hand.
  if (Grid_Terminals->currentIndex().row() == static_cast<int>(index)) ShowTerminalDetail();
  ShowProgress();
  EndIfEveryTerminalEnded();
}

// A terminal's sales are told before its end, so once every terminal has ended nothing the
// operator sees changes any more: the search is over, though its last connections may still be
// closing (the search's own end, told later, is not waited for).
void SearchPage::EndIfEveryTerminalEnded() {
  // Before the list has come statuses_ is empty, and the loop would take that for a search with
  // nothing left to do.
  if (!listed_ || finished_) return;
  for (const desk::TerminalStatus& status : statuses_)
    if (!IsFinal(status.State)) return;
  Finished({});
}

void SearchPage::ShowTerminalDetail() {
  const int row = Grid_Terminals->currentIndex().row();
  // The row is -1 when nothing is current.
  if (row < 0 || static_cast<std::size_t>(row) >= statuses_.size()) {
    Label_TerminalDetail->clear();
    return;
  }
  const desk::TerminalStatus& status = statuses_[static_cast<std::size_t>(row)];
  // The three texts go in with one arg call: in a chain of calls, a %1 or %2 inside a reason would
  // be filled in by the next one.
  Label_TerminalDetail->setText(Q(Texts().SearchTerminalDetail)
                                    .arg(Q(status.MchNo), Q(status.Address), Q(StateText(status))));
}

// Each sale gets its terminal's number in front, and the same sales go to the batch panel with the
// date searched. The first sales to arrive give the grid its current row; later ones leave the
// operator's place alone.
void SearchPage::SalesFound(const std::string& mchNo, const db::RowSet& sales) {
  std::vector<std::vector<std::string>> rows = SalesListRows(sales);
  for (std::vector<std::string>& row : rows) row.insert(row.begin(), mchNo);
  found_ += rows.size();
  DS_Found->AppendRows(rows);
  Batch_Found->AddSales(ListedSales(searchedDate_, sales));
  // The first row current, not chosen for a member batch.
  if (!Grid_Found->currentIndex().isValid())
    Grid_Found->selectionModel()->setCurrentIndex(Filter_Found->index(0, 0),
                                                  QItemSelectionModel::NoUpdate);
  ShowProgress();
}

void SearchPage::Finished(const std::string& error) {
  // From here on, messages still queued for this search are dropped, among them the search's own
  // end when the page found the end first.
  finished_ = true;
  Button_Search->setEnabled(true);
  Button_StopSearch->setEnabled(false);
  ShowProgress();
  // Comes after ShowProgress, which writes its summary to the same label.
  if (!error.empty()) Label_SearchState->setText(Q(Texts().SearchTerminalsUnread + error));
}

// The bar and its words count the terminals that ended by being searched (whatever the
// outcome); the ones a stop left unsearched are told apart.
void SearchPage::ShowProgress() {
  std::size_t ended = 0, unsearched = 0;
  for (const desk::TerminalStatus& status : statuses_) {
    // Tested before IsFinal, which is true for a cancelled terminal too. With 10 terminals, 6
    // searched and 4 cancelled by a stop, the bar shows 6/10 and the summary is given 4 as
    // unsearched.
    if (status.State == desk::TerminalState::Cancelled)
      ++unsearched;
    else if (IsFinal(status.State))
      ++ended;
  }
  const std::size_t total = statuses_.size();
  // Set before the value, because the bar ignores a value outside its range. The end is at least
  // 1, as an empty list would otherwise start the busy animation.
  ProgressBar_Search->setRange(0, std::max<int>(1, static_cast<int>(total)));
  ProgressBar_Search->setValue(static_cast<int>(ended));
  ProgressBar_Search->setFormat(QStringLiteral("%1/%2").arg(ended).arg(total));
  Label_SearchState->setText(
      stopped_ ? Q(Texts().SearchStoppedSummary).arg(ended).arg(total).arg(unsearched).arg(found_)
               : Q(Texts().SearchSummary).arg(ended).arg(total).arg(found_));
}

void SearchPage::ChooseSale() {
  const QModelIndex current = Grid_Found->currentIndex();
  if (!current.isValid()) return;
  // Reads through the proxy, since the current row counts the sorted rows.
  auto text = [&](int column) {
    return app::big5::FromQString(Filter_Found->index(current.row(), column).data().toString());
  };
  // Column 0 is the terminal and column 1 the sale number, whichever cell was clicked.
  window_.QuerySale(searchedDate_, text(0), text(1));
}

}  // namespace app
