/*
 * Gives one member card to the sales chosen in a list, as a batch that runs in the background
 * while the window stays usable. StartBatch turns the chosen rows into sales, checks the card,
 * gathers the settings and starts a desk::MemberBatch. The batch reports through Observer, which
 * queues each message to the window's thread, where SaleChanged and Finished update the outcome
 * column and the state line. The widgets and vectors are therefore touched on that thread alone.
 * Messages carry a generation number, so those of a replaced batch are dropped.
 */
#include "app/MemberBatchPanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/KeyCodes.h"
#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "db/SaleNumber.h"
#include "desk/SaleRules.h"
#include "platform/Dialogs.h"

namespace app {
namespace {

QString Q(const std::string& big5) { return app::big5::ToQString(big5); }

std::string Count(const std::string& pattern, std::size_t value) {
  return app::big5::Arg(pattern, {std::to_string(value)});
}

// Refused, skipped and not run count as ended too, so the progress can reach the full number even
// when little was written.
bool IsFinal(desk::BatchSaleState state) {
  return state != desk::BatchSaleState::Waiting && state != desk::BatchSaleState::Running;
}

// NotFound and LinkFailed have fixed texts and drop the reason; the other failures add it. Reached
// is no failure and just gives the reason back.
std::string ReachText(desk::ReachOutcome outcome, const std::string& reason) {
  const WindowTexts& t = Texts();
  switch (outcome) {
    case desk::ReachOutcome::NotFound:
      return t.TerminalNotFound;
    case desk::ReachOutcome::LookupFailed:
      return t.SearchTerminalsUnread + reason;
    case desk::ReachOutcome::EchoFailed:
      return t.LinkFailed + ": " + reason;
    case desk::ReachOutcome::LinkFailed:
      return t.LinkFailed;
    case desk::ReachOutcome::AttachFailed:
      return t.SearchConnectFailed + reason;
    case desk::ReachOutcome::Reached:
      break;
  }
  return reason;
}

// "<step> (<database>) <reason>".
std::string StepText(const desk::CorrectionOutcome& correction) {
  return Texts().Steps[static_cast<int>(correction.Step)] + " (" + correction.Database + ") " +
         correction.Reason;
}

}  // namespace

std::string BatchOutcomeText(const desk::BatchSaleOutcome& outcome) {
  const WindowTexts& t = Texts();
  using State = desk::BatchSaleState;
  switch (outcome.State) {
    case State::Waiting:
      return t.BatchWaiting;
    case State::Running:
      return t.BatchRunning;
    case State::Written:
      return t.BatchWritten;
    case State::Skipped:
      return t.BatchSkipped;
    case State::Refused:
      return t.BatchRefused;
    case State::NotRun:
      return t.BatchNotRun;
    case State::InDoubt:
      return t.BatchInDoubt + StepText(outcome.Correction);
    case State::Failed:
      break;
  }
  // Asked before the correction: when the terminal was not reached, the reason lies in the reach
  // and not in a correction step. Without a Reach, or with Reached, the step and database of the
  // correction are told.
  if (outcome.Reach && *outcome.Reach != desk::ReachOutcome::Reached)
    return t.BatchFailed + ReachText(*outcome.Reach, outcome.Reason);
  if (outcome.Correction.RowsLocked)
    return t.BatchFailed + t.RowsLocked +
           (outcome.LimboNeedsAdministrator ? " " + t.LimboNeedsAdministrator : std::string()) +
           " " + StepText(outcome.Correction);
  return t.BatchFailed + StepText(outcome.Correction);
}

// Carries what the batch's threads tell onto the window's thread; once silenced (the panel
// goes) nothing more is carried, and a message of a batch since replaced is dropped there.
class MemberBatchPanel::Observer final : public desk::IMemberBatchObserver {
 public:
  Observer(MemberBatchPanel& panel, unsigned generation)
      : panel_(&panel), generation_(generation) {}

  void SaleChanged(std::size_t index, const desk::BatchSaleOutcome& outcome) override {
    // The outcome is captured by value, because the message runs later, when the caller's object
    // may be gone.
    Post([index, outcome](MemberBatchPanel& panel) { panel.SaleChanged(index, outcome); });
  }
  void Finished(const desk::BatchEnd& end) override {
    Post([end](MemberBatchPanel& panel) { panel.Finished(end); });
  }
  // Waits for a Post in progress on another thread. Once it returns, no further message can be
  // queued to the panel, so the panel may be destroyed.
  void Silence() {
    std::lock_guard<std::mutex> lock(mutex_);
    panel_ = nullptr;
  }

 private:
  template <typename Message>
  void Post(Message message) {
    // Held until the message is queued, not just for the check. Otherwise the panel could be
    // destroyed between the check and the call.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!panel_) return;
    MemberBatchPanel* panel = panel_;
    const unsigned generation = generation_;
    QMetaObject::invokeMethod(
        panel,
        [panel, generation, message = std::move(message)] {
          // Compared when the message runs, on the thread that also changes generation_, so it
          // needs no lock. A message queued by batch 1 and run after batch 2 has started finds 1
          // against 2 and does nothing.
          if (generation == panel->generation_) message(*panel);
        },
        Qt::QueuedConnection);
  }

  std::mutex mutex_;
  MemberBatchPanel* panel_;
  unsigned generation_;
};

// The grid, rows and view belong to the page and have to outlive the panel. The page's name is
// added to each object name, so that panels on several pages can be told apart.
MemberBatchPanel::MemberBatchPanel(desk::SaleDesk& desk, IPageHost& window, QTableView& grid,
                                   RowsModel& rows, QSortFilterProxyModel& view,
                                   const QString& name, QWidget* parent)
    : QWidget(parent), desk_(desk), window_(window), grid_(grid), rows_(rows), view_(view) {
  setObjectName(name);
  const WindowTexts& t = Texts();
  Label_BatchCard = new QLabel(Q(t.BatchCard), this);
  Label_BatchCard->setObjectName(QStringLiteral("Label_BatchCard_") + name);
  Ed_BatchCard = new QLineEdit(this);
  Ed_BatchCard->setObjectName(QStringLiteral("Ed_BatchCard_") + name);
  Ed_BatchCard->setMinimumWidth(fontMetrics().horizontalAdvance("WL8800000001") + 12);
  Label_BatchMember = new QLabel(this);
  Label_BatchMember->setObjectName(QStringLiteral("Label_BatchMember_") + name);
  Button_BatchMember = new QToolButton(this);
  Button_BatchMember->setObjectName(QStringLiteral("Button_BatchMember_") + name);
  Button_BatchMember->setFocusPolicy(Qt::NoFocus);
  Button_BatchStop = new QToolButton(this);
  Button_BatchStop->setObjectName(QStringLiteral("Button_BatchStop_") + name);
  Button_BatchStop->setText(Q(t.BatchStop));
  Button_BatchStop->setFocusPolicy(Qt::NoFocus);
  Button_BatchStop->setEnabled(false);
  Label_BatchState = new QLabel(this);
  Label_BatchState->setObjectName(QStringLiteral("Label_BatchState_") + name);
  Label_BatchState->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* bar = new QHBoxLayout(this);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addWidget(Label_BatchCard);
  bar->addWidget(Ed_BatchCard);
  bar->addWidget(Label_BatchMember);
  bar->addWidget(Button_BatchMember);
  bar->addWidget(Button_BatchStop);
  bar->addWidget(Label_BatchState, 1);

  grid_.setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_.installEventFilter(this);
  Ed_BatchCard->installEventFilter(this);
  // The grid must already have its model here: setting another one later gives it a new selection
  // model, and this connection would be lost.
  connect(grid_.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MemberBatchPanel::ShowChosen);
  // A reset of the model clears the selection without a selectionChanged signal, so the count on
  // the button is refreshed separately.
  connect(&view_, &QAbstractItemModel::modelReset, this, &MemberBatchPanel::ShowChosen);
  connect(Button_BatchMember, &QToolButton::clicked, this, &MemberBatchPanel::StartBatch);
  connect(Button_BatchStop, &QToolButton::clicked, this, &MemberBatchPanel::StopBatch);
  ShowChosen();
}

MemberBatchPanel::~MemberBatchPanel() { RetireBatch(); }

// The batch's sales under way end on a thread of their own, so closing the window never waits.
void MemberBatchPanel::RetireBatch() {
  if (!batch_) return;
  // Silenced before it is stopped, so that whatever the batch tells while it ends no longer
  // reaches the panel.
  observer_->Silence();
  batch_->Stop();
  if (batch_->Ended()) {
    batch_.reset();
    return;
  }
  // The thread takes over the batch and a share of the observer, because the batch refers to the
  // observer until it is gone. batch_ is empty afterwards.
  std::thread([batch = std::move(batch_), observer = observer_]() mutable {
    batch->Wait();
    // Destroys the batch explicitly while the captured observer still exists; the order in which
    // the captures go should not decide this.
    batch.reset();
  }).detach();
}

bool MemberBatchPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto& key = static_cast<const QKeyEvent&>(*event);
  // Enter only looks the card up and shows the member's name; it does not start a batch.
  // RunHandler is given the dialogs to deal with a failure of the lookup.
  if (watched == Ed_BatchCard && IsEnterKey(key)) {
    platform::RunHandler(window_.Dialogs(), [this] { LookUpCard(); });
    return true;
  }
  if (watched != &grid_) return false;
  // Escape is taken only while a batch runs; otherwise it goes on to the grid.
  if (key.key() == Qt::Key_Escape && Running()) {
    StopBatch();
    return true;
  }
  // Keys with Ctrl or Shift go to the list unchanged, so its own ways of choosing still work. The
  // keypad modifier is let through because it only tells where the key sits.
  if (key.modifiers() != Qt::NoModifier && key.modifiers() != Qt::KeypadModifier) return false;
  switch (key.key()) {
    // Space adds or removes the current row; the arrows move without changing the choice: as
    // the list does both with Ctrl.
    case Qt::Key_Space:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      QKeyEvent withControl(key.type(), key.key(), key.modifiers() | Qt::ControlModifier,
                            key.text());
      // The filter is taken out while the copy is sent, so the copy does not come back through
      // this method, and put back so that the next key is caught again.
      grid_.removeEventFilter(this);
      QCoreApplication::sendEvent(&grid_, &withControl);
      grid_.installEventFilter(this);
      return true;
    }
    default:
      return false;
  }
}

// Entry n has to be the sale of row n in the source model, not in the sorted view, since
// StartBatch finds the sales by that number.
void MemberBatchPanel::SetSales(std::vector<desk::ListedSale> sales) {
  sales_ = std::move(sales);
  ShowChosen();
}

// The button is not refreshed, as sales added at the end do not change what is chosen.
void MemberBatchPanel::AddSales(const std::vector<desk::ListedSale>& sales) {
  sales_.insert(sales_.end(), sales.begin(), sales.end());
}

// A row is chosen when any of its cells is: a column added since (the outcomes) is not.
std::vector<int> MemberBatchPanel::ChosenRows() const {
  // Gives rows of the view, not of the source model. Cells chosen in rows 4, 2 and 4 again give 2,
  // 4.
  std::vector<int> rows;
  for (const QModelIndex& index : grid_.selectionModel()->selectedIndexes())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

int MemberBatchPanel::ChosenCount() const { return static_cast<int>(ChosenRows().size()); }

void MemberBatchPanel::ShowChosen() {
  const int chosen = ChosenCount();
  Button_BatchMember->setText(Q(Count(Texts().BatchButton, static_cast<std::size_t>(chosen))));
  Button_BatchMember->setEnabled(chosen > 0 && !Running());
}

// Returns false after a warning when the card is unknown; a failing lookup throws, and both
// callers catch that through RunHandler. The cleaned number is written back to the field, where
// StartBatch reads it for the batch.
bool MemberBatchPanel::LookUpCard() {
  const std::string card = desk::CleanCardNumber(app::big5::FromQString(Ed_BatchCard->text()));
  Ed_BatchCard->setText(Q(card));
  const std::optional<std::string> name = desk_.LookUpMember(card);
  if (!name) {
    Label_BatchMember->clear();
    window_.Dialogs().Warning(Texts().MemberNotFound);
    Ed_BatchCard->setFocus(Qt::OtherFocusReason);
    return false;
  }
  Label_BatchMember->setText(Q(*name));
  return true;
}

// Finds the column by its title on each call and adds it when it is not there. The chosen rows are
// read before the column is added and then selected again up to the new column.
int MemberBatchPanel::OutcomeColumn() {
  const int column = rows_.ColumnOf(Texts().BatchOutcomeTitle);
  if (column >= 0) return column;
  // The chosen rows stay marked whole.
  const std::vector<int> chosen = ChosenRows();
  const int added = rows_.AddColumn(Texts().BatchOutcomeTitle);
  QItemSelection whole;
  for (int row : chosen) whole.select(view_.index(row, 0), view_.index(row, added));
  grid_.selectionModel()->select(whole, QItemSelectionModel::Select);
  return added;
}

void MemberBatchPanel::StartBatch() {
  if (Running()) return;
  const std::vector<int> chosen = ChosenRows();
  std::vector<int> rows;
  std::vector<desk::ListedSale> sales;
  for (int shown : chosen) {
    // Sorting changes the view but not the source: the first row shown may be source row 7, and
    // sales_ follows the source. A row without a sale in sales_ is left out.
    const int row = view_.mapToSource(view_.index(shown, 0)).row();
    if (row < 0 || static_cast<std::size_t>(row) >= sales_.size()) continue;
    rows.push_back(row);
    sales.push_back(sales_[static_cast<std::size_t>(row)]);
  }
  if (sales.empty()) return;

  // Stays false when the lookup fails with an exception, so the batch does not start then either.
  bool lookedUp = false;
  platform::RunHandler(window_.Dialogs(), [&] { lookedUp = LookUpCard(); });
  if (!lookedUp) return;
  const std::size_t withMember = static_cast<std::size_t>(std::count_if(
      sales.begin(), sales.end(), [](const desk::ListedSale& sale) { return sale.HasMember(); }));
  // Asks only when at least one sale already has a member. With 3 such sales among 10 the question
  // names 3; a "no" does not cancel the batch, which then starts with overwrite false.
  const bool overwrite =
      withMember == 0 || window_.Dialogs().Confirm(Count(Texts().BatchAskOverwrite, withMember));

  // Gathered before anything of the previous batch is touched, so a failure here leaves its
  // outcomes in the list.
  desk::MemberBatchSettings settings;
  try {
    desk::SearchSettings reach =
        desk_.SettingsOfSearch(window_.TerminalPath(), window_.LinkDetection());
    settings.Driver = std::move(reach.Driver);
    settings.Central = std::move(reach.Central);
    settings.Reach = std::move(reach.Reach);
    settings.Parallel = reach.Parallel;
    settings.NewEchoClient = std::move(reach.NewEchoClient);
    settings.ChangeDate = desk_.Today();
  } catch (const std::exception& error) {  // the connection profile cannot be read
    Label_BatchState->setText(Q(Texts().BatchMemberUnread + error.what()));
    return;
  }

  RetireBatch();
  // Raised after the old batch is retired and before the new observer is made, so messages still
  // queued from the old one no longer match.
  ++generation_;
  const int column = OutcomeColumn();
  // Clears the whole column, because the previous batch may have marked rows that are not in this
  // one.
  for (int row = 0; row < rows_.rowCount(); ++row) rows_.SetText(row, column, {});
  batchRows_ = rows;
  batchSales_ = sales;
  // Sized before the batch starts, since SaleChanged and ShowProgress index into it by the
  // position in the batch.
  outcomes_.assign(sales.size(), {});
  for (int row : batchRows_) rows_.SetText(row, column, Texts().BatchWaiting);
  finished_ = false;
  Button_BatchMember->setEnabled(false);
  Button_BatchStop->setEnabled(true);
  ShowProgress();
  // Made before the batch, which is given a reference to it.
  observer_ = std::make_shared<Observer>(*this, generation_);
  batch_ = std::make_unique<desk::MemberBatch>(std::move(settings), *observer_);
  // Moves the sales away, so this comes last; batchSales_ keeps the copy that Finished needs for
  // the summary.
  batch_->Start(app::big5::FromQString(Ed_BatchCard->text()), std::move(sales), overwrite);
}

// Only asks the batch to stop and returns at once. The summary is written when the batch's
// Finished message arrives.
void MemberBatchPanel::StopBatch() {
  if (!Running()) return;
  batch_->Stop();
  Button_BatchStop->setEnabled(false);
}

// The index counts within the batch, not in the list. With source rows 7 and 2 in the batch, index
// 1 writes to row 2. As batchRows_ holds source rows, sorting the list during the run does not
// misplace an outcome.
void MemberBatchPanel::SaleChanged(std::size_t index, const desk::BatchSaleOutcome& outcome) {
  outcomes_.at(index) = outcome;
  rows_.SetText(batchRows_.at(index), OutcomeColumn(), BatchOutcomeText(outcome));
  ShowProgress();
}

void MemberBatchPanel::ShowProgress() {
  const std::size_t ended = static_cast<std::size_t>(
      std::count_if(outcomes_.begin(), outcomes_.end(),
                    [](const desk::BatchSaleOutcome& outcome) { return IsFinal(outcome.State); }));
  Label_BatchState->setText(Q(app::big5::Arg(
      Texts().BatchProgress, {std::to_string(ended), std::to_string(outcomes_.size())})));
}

void MemberBatchPanel::Finished(const desk::BatchEnd& end) {
  // Set before ShowChosen, which asks Running() whether the start button may be enabled again.
  finished_ = true;
  Button_BatchStop->setEnabled(false);
  ShowChosen();
  const WindowTexts& t = Texts();
  switch (end.Ended) {
    case desk::BatchEnd::Kind::UnknownCard:
      // The batch ended over the card itself, so the rows lose their waiting text and the state
      // line alone gives the reason.
      for (int row : batchRows_) rows_.SetText(row, OutcomeColumn(), {});
      Label_BatchState->setText(Q(t.MemberNotFound));
      return;
    case desk::BatchEnd::Kind::CentralUnread:
      for (int row : batchRows_) rows_.SetText(row, OutcomeColumn(), {});
      Label_BatchState->setText(Q(t.BatchMemberUnread + end.Reason));
      return;
    case desk::BatchEnd::Kind::Done:
    case desk::BatchEnd::Kind::Stopped:
      break;
  }
  std::size_t written = 0, skipped = 0, failed = 0, inDoubt = 0, notRun = 0;
  std::string skippedSales;
  for (std::size_t i = 0; i < outcomes_.size(); ++i) {
    switch (outcomes_[i].State) {
      case desk::BatchSaleState::Written:
        ++written;
        break;
      case desk::BatchSaleState::Skipped: {
        ++skipped;
        std::string number = batchSales_[i].Key.SalNo;
        // The sale number may be padded with blanks, which would show up before the commas of the
        // list.
        number.erase(number.find_last_not_of(' ') + 1);
        skippedSales += (skippedSales.empty() ? "" : ", ") + number;
        break;
      }
      case desk::BatchSaleState::InDoubt:
        ++inDoubt;
        break;
      case desk::BatchSaleState::NotRun:
        ++notRun;
        break;
      default:  // refused or failed: nothing written
        ++failed;
        break;
    }
  }
  // These three counts are shown even when they are 0; those in doubt or not run are added only
  // when there are some. With 6 written, 2 skipped, 1 refused and 1 failed the text gets 6, 2 and
  // 2. Sales in doubt are kept out of the failed ones because their correction may have been
  // written.
  std::string summary = app::big5::Arg(
      t.BatchSummary, {std::to_string(written), std::to_string(skipped), std::to_string(failed)});
  if (inDoubt) summary += Count(t.BatchSummaryInDoubt, inDoubt);
  if (notRun) summary += Count(t.BatchSummaryNotRun, notRun);
  if (skipped) summary += app::big5::Arg(t.BatchSkippedList, {skippedSales});
  Label_BatchState->setText(Q(summary));
}

}  // namespace app
