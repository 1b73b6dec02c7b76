/*
 * Shows the corrections of a period in three tabs: the corrections themselves and two summaries,
 * by member and by business number. Run checks the period, queries the desk and hands the gathered
 * report to Fill, which loads the three models; each grid sees its model through a filter of its
 * own. Choosing a summary row narrows the corrections tab to that key, and choosing a correction
 * loads its sale in the window. One filter field serves all tabs, so each table keeps its own text
 * and TabChanged puts it back. Export writes the current tab as it is filtered and sorted.
 */
#include "app/ReportPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "app/KeyCodes.h"
#include "app/ListGrids.h"
#include "app/ListRows.h"
#include "app/QtBig5.h"
#include "app/WindowTexts.h"
#include "db/SqlConnection.h"
#include "platform/CsvWriter.h"
#include "platform/IniFile.h"
#include "platform/TextForms.h"
#include "platform/XlsxWriter.h"

namespace app {
namespace {

// Columns of the corrections tab, and the columns of the summaries that name their key.
enum CorrectionColumn { kSalDate = 1, kTerminal = 2, kSaleNo = 3, kCstNo = 5, kCoNo = 7 };
constexpr int kSummaryKeyColumn = 0;

// The length comes from the array's type, so a title added to the texts needs no count changed
// here.
template <std::size_t N>
std::vector<std::string> Titles(const std::string (&titles)[N]) {
  return {std::begin(titles), std::end(titles)};
}

QString Q(const std::string& big5) { return app::big5::ToQString(big5); }

// Drops the slashes, which a file name cannot hold: 2024/05/01 becomes 20240501.
QString DateDigits(const std::string& date) {
  QString digits = QString::fromLatin1(date.c_str());
  return digits.remove('/');
}

}  // namespace

ReportPage::ReportPage(desk::SaleDesk& desk, IPageHost& window)
    : QWidget(nullptr), desk_(desk), window_(window) {
  setObjectName("TabSheet4");
  const WindowTexts& t = Texts();
  auto label = [this](const char* name, const std::string& text) {
    auto* made = new QLabel(Q(text), this);
    made->setObjectName(name);
    return made;
  };
  // A field as wide as `sample` at least, wider as the window grows.
  auto field = [this](const char* name, const char* sample) {
    auto* made = new QLineEdit(this);
    made->setObjectName(name);
    made->setMinimumWidth(fontMetrics().horizontalAdvance(sample) + 16);
    return made;
  };
  auto button = [this](const char* name, const std::string& text) {
    auto* made = new QToolButton(this);
    made->setObjectName(name);
    made->setText(Q(text));
    return made;
  };
  Label_ReportFrom = label("Label_ReportFrom", t.Label_ReportFrom);
  Ed_ReportFrom = field("Ed_ReportFrom", "0000/00/00");
  Label_ReportTo = label("Label_ReportTo", t.Label_ReportTo);
  Ed_ReportTo = field("Ed_ReportTo", "0000/00/00");
  Button_ReportRun = button("Button_ReportRun", t.Button_ReportRun);
  Label_ReportFilter = label("Label_ReportFilter", t.FilterLabel);
  Ed_ReportFilter = field("Ed_ReportFilter", "8800000001");
  Button_ReportExport = button("Button_ReportExport", t.Button_ReportExport);
  Label_ReportState = label("Label_ReportState", {});
  Label_ReportState->setWordWrap(true);
  // Selectable text lets the operator copy the file path shown after an export.
  Label_ReportState->setTextInteractionFlags(Qt::TextSelectableByMouse);
  PageControl2 = new QTabWidget(this);
  PageControl2->setObjectName("PageControl2");

  // The calls must follow the order of Tab: each appends a tab, and ChooseRow reads the current
  // tab's index as a Tab value. The numbers are the columns that an export marks as numeric.
  AddTable(kCorrectionsTab, {8});
  AddTable(kMembersTab, {2, 3, 4});
  AddTable(kBusinessNumbersTab, {1});
  // Titles without rows give the grids their headings before the first run.
  tables_[kCorrectionsTab].Rows->SetRows(Titles(t.ReportCorrectionTitles), {});
  tables_[kMembersTab].Rows->SetRows(Titles(t.ReportMemberTitles), {});
  tables_[kBusinessNumbersTab].Rows->SetRows(Titles(t.ReportBusNumTitles), {});

  // The period and its button, then the filter, which takes the room the window gives, and the
  // export.
  auto* bar = new QHBoxLayout;
  for (QWidget* widget :
       std::initializer_list<QWidget*>{Label_ReportFrom, Ed_ReportFrom, Label_ReportTo, Ed_ReportTo,
                                       Button_ReportRun, Label_ReportFilter})
    bar->addWidget(widget);
  bar->addWidget(Ed_ReportFilter, 1);
  bar->addWidget(Button_ReportExport);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(Label_ReportState);
  layout->addWidget(PageControl2, 1);
  window_.AddPage(*this, Q(t.TabSheet4));

  const db::catalogue::ChangePeriod lastWeek = desk::LastSevenDays(desk_.Today());
  Ed_ReportFrom->setText(QString::fromStdString(lastWeek.From));
  Ed_ReportTo->setText(QString::fromStdString(lastWeek.To));

  connect(Button_ReportRun, &QToolButton::clicked, this, &ReportPage::Run);
  connect(Button_ReportExport, &QToolButton::clicked, this, &ReportPage::Export);
  connect(Ed_ReportFilter, &QLineEdit::textChanged, this, &ReportPage::FilterChanged);
  // Connected after the tabs are added, because adding the first one already emits currentChanged,
  // when the other tables do not exist yet.
  connect(PageControl2, &QTabWidget::currentChanged, this, &ReportPage::TabChanged);
  for (QWidget* widget :
       std::initializer_list<QWidget*>{Ed_ReportFrom, Ed_ReportTo, Ed_ReportFilter})
    widget->installEventFilter(this);
}

// Chains the model, its filter and the grid for one tab. The page is parent to the model and the
// filter, so they are deleted with it.
void ReportPage::AddTable(Tab tab, std::vector<int> numberColumns) {
  Table& table = tables_[tab];
  table.Rows = new RowsModel(this);
  table.Filter = new ListFilter(this);
  table.Filter->setSourceModel(table.Rows);
  const char* const names[] = {"Grid_ReportCorrections", "Grid_ReportMembers",
                               "Grid_ReportBusNums"};
  table.Grid = MakeListGrid(this, names[tab], table.Filter);
  KeepRowsOneLine(*table.Grid);
  SortByTitles(*table.Grid);  // the rows come in the report's order
  table.NumberColumns = std::move(numberColumns);
  PageControl2->addTab(table.Grid, Q(Texts().ReportTabs[tab]));
  table.Grid->installEventFilter(this);
  connect(table.Grid, &QTableView::doubleClicked, this, &ReportPage::ChooseRow);
}

// Handles the keys of the three fields and the three grids. Returning true keeps a key from the
// widget; false lets it through.
bool ReportPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto& key = static_cast<QKeyEvent&>(*event);
  if (watched == Ed_ReportFrom || watched == Ed_ReportTo) {
    if (!IsEnterKey(key)) return false;
    // Enter in the first date moves on to the second, and Enter there runs the report.
    if (watched == Ed_ReportFrom)
      Ed_ReportTo->setFocus(Qt::OtherFocusReason);
    else
      Run();
    return true;
  }
  if (IsEnterKey(key)) {
    ChooseRow();
    return true;
  }
  // Escape is taken just while a key narrows the shown table; otherwise it goes on to the widget.
  if (key.key() == Qt::Key_Escape && !Shown().Filter->Key().isEmpty()) {
    ClearKey();
    return true;
  }
  if (watched == Ed_ReportFilter && IsRowMoveKey(key)) {
    // Arrow keys typed in the filter field move the grid's row while the focus stays in the field.
    // The grid is watched too, so the copy passes through this function again; there `watched` is
    // the grid, and it falls through to false and reaches it.
    QKeyEvent forwarded(key.type(), key.key(), key.modifiers());
    QCoreApplication::sendEvent(Shown().Grid, &forwarded);
    return true;
  }
  return false;
}

void ReportPage::Run() {
  const WindowTexts& t = Texts();
  db::catalogue::ChangePeriod period;
  switch (desk::CheckPeriod(Ed_ReportFrom->text().toStdString(), Ed_ReportTo->text().toStdString(),
                            period)) {
    case desk::PeriodProblem::Empty:
      window_.Dialogs().Warning(t.ReportPeriodEmpty);
      return;
    case desk::PeriodProblem::NotADate:
      window_.Dialogs().Warning(t.ReportPeriodNotADate);
      return;
    case desk::PeriodProblem::WrongWayRound:
      window_.Dialogs().Warning(t.ReportPeriodReversed);
      return;
    case desk::PeriodProblem::None:
      break;
  }
  platform::RunHandler(window_.Dialogs(), [&] {
    // The query comes first: if it throws, the old period, summary and tables stay together
    // unchanged.
    const db::RowSet rows = desk_.CorrectionsOfPeriod(period);
    // Must be set before Fill, which writes the period into the summary.
    shownPeriod_ = period;
    Fill(desk::GatherCorrections(rows, desk_.Settings().ReportMemberLimit));
  });
}

void ReportPage::Fill(const desk::CorrectionReport& report) {
  const WindowTexts& t = Texts();
  // Filters and order go back to none before the rows come, so the new rows are not passed
  // through them once more.
  for (Table& table : tables_) {
    table.FilterText.clear();
    if (!table.Filter->Key().isEmpty()) table.Filter->SetKey(0, {});
    if (!table.Filter->filterRegularExpression().pattern().isEmpty())
      table.Filter->setFilterFixedString({});
    // Section -1 means no sort column, which brings back the order of the source rows.
    if (table.Grid->horizontalHeader()->sortIndicatorSection() != -1)
      table.Grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  }
  // Without the blocker, clearing the field would call FilterChanged while the tables still hold
  // the old rows. It lasts until Fill returns.
  const QSignalBlocker quietFilter(Ed_ReportFilter);
  Ed_ReportFilter->clear();
  tables_[kCorrectionsTab].Rows->SetRows(Titles(t.ReportCorrectionTitles), CorrectionRows(report));
  tables_[kMembersTab].Rows->SetRows(Titles(t.ReportMemberTitles), MemberRows(report));
  tables_[kBusinessNumbersTab].Rows->SetRows(Titles(t.ReportBusNumTitles),
                                             BusinessNumberRows(report));
  const auto marked = std::count_if(report.Members.begin(), report.Members.end(),
                                    [](const desk::MemberSummary& m) { return m.Marked; });
  // The places are %1 and %2 for the dates, %3 corrections, %4 members, %5 marked members and %6
  // business numbers. The text is kept so that ClearKey and TabChanged can show it again.
  summary_ =
      Q(t.ReportSummary)
          .arg(QString::fromStdString(shownPeriod_.From), QString::fromStdString(shownPeriod_.To))
          .arg(report.Corrections.size())
          .arg(report.Members.size())
          .arg(marked)
          .arg(report.BusinessNumbers.size());
  ShowState(summary_);
  Ed_ReportFilter->setFocus(Qt::OtherFocusReason);
  SelectFirstRow();
}

void ReportPage::ChooseRow() {
  Table& table = Shown();
  const QModelIndex current = table.Grid->currentIndex();
  if (!current.isValid()) return;
  auto text = [&](int column) {
    // The current row counts rows of the filter, not of the model: with the first two source rows
    // hidden, row 0 here is source row 2. Reading through the filter keeps the two in step.
    return table.Filter->index(current.row(), column).data().toString();
  };
  switch (PageControl2->currentIndex()) {
    case kCorrectionsTab:
      window_.QuerySale(app::big5::FromQString(text(kSalDate)),
                        app::big5::FromQString(text(kTerminal)),
                        app::big5::FromQString(text(kSaleNo)));
      break;
    case kMembersTab:
      ShowCorrectionsOf(kCstNo, text(kSummaryKeyColumn));
      break;
    case kBusinessNumbersTab:
      ShowCorrectionsOf(kCoNo, text(kSummaryKeyColumn));
      break;
  }
}

void ReportPage::ShowCorrectionsOf(int column, const QString& key) {
  Table& corrections = tables_[kCorrectionsTab];
  // A text left from earlier could hide rows of this key, so it goes first. Both filters are set
  // before the tab changes, because TabChanged then reads them for the field and the state line.
  corrections.FilterText.clear();
  corrections.Filter->setFilterFixedString({});
  corrections.Filter->SetKey(column, key);
  PageControl2->setCurrentIndex(kCorrectionsTab);
  ShowState(Q(Texts().ReportKeyFilter).arg(key));
  Ed_ReportFilter->setFocus(Qt::OtherFocusReason);
}

void ReportPage::ClearKey() {
  // Only the key is lifted; a text typed in the filter field goes on narrowing the rows.
  Shown().Filter->SetKey(0, {});
  ShowState(summary_);
  SelectFirstRow();
}

void ReportPage::TabChanged() {
  Table& table = Shown();
  const QString filterText = table.FilterText;  // setText below reports it back as typed
  // The new tab is already current here, so FilterChanged stores the text with the table it came
  // from, not with the tab just left.
  Ed_ReportFilter->setText(filterText);
  ShowState(table.Filter->Key().isEmpty() ? summary_
                                          : Q(Texts().ReportKeyFilter).arg(table.Filter->Key()));
  SelectFirstRow();
}

void ReportPage::FilterChanged(const QString& text) {
  Table& table = Shown();
  table.FilterText = text;
  // A fixed string is matched literally, so a typed dot or star stands for itself.
  table.Filter->setFilterFixedString(text);
  SelectFirstRow();
}

void ReportPage::SelectFirstRow() {
  Table& table = Shown();
  table.Grid->setCurrentIndex(table.Filter->index(0, 0));  // no row: nothing is current
}

void ReportPage::ShowState(const QString& text) { Label_ReportState->setText(text); }

// The kind is the one of the name's extension when it names one, else the filter chosen, whose
// extension is then added.
void ReportPage::Export() {
  const auto& kinds = Texts().ReportExportKinds;
  platform::SaveChoice choice = window_.Dialogs().SaveFileName(
      DefaultFileName(), std::vector<std::string>(std::begin(kinds), std::end(kinds)));
  // An empty path means the dialog was cancelled.
  if (choice.Path.empty()) return;
  const QString lower = QFile::decodeName(choice.Path.c_str()).toLower();
  // The chosen filter decides first, then a known extension overrules it: Report.XLSX is written
  // as a workbook even under the CSV filter, while report.v2 under that filter becomes
  // report.v2.csv. The lower-case copy serves the test alone, so the path keeps its case.
  ExportKind kind = choice.Kind == kXlsx ? kXlsx : kCsv;
  if (lower.endsWith(".xlsx"))
    kind = kXlsx;
  else if (lower.endsWith(".csv"))
    kind = kCsv;
  else
    choice.Path += kind == kXlsx ? ".xlsx" : ".csv";
  Write(choice.Path, kind);
}

std::string ReportPage::DefaultFileName() const {
  QString name = Q(Texts().TabSheet4) + '_' + Q(Texts().ReportTabs[PageControl2->currentIndex()]);
  // Before the first run there is no period, and the name ends after the tab's title.
  if (!shownPeriod_.From.empty())
    name += '_' + DateDigits(shownPeriod_.From) + '-' + DateDigits(shownPeriod_.To);
  return QFile::encodeName(name + ".csv").toStdString();
}

void ReportPage::Write(const std::string& path, ExportKind kind) {
  const Table& table = Shown();
  // Reading from the filter instead of the model exports just the rows that pass it, in the order
  // shown.
  const QAbstractItemModel& shown = *table.Filter;
  // Titles and cells are UTF-8 here, as toStdString gives it, unlike the Big5 texts of the
  // dialogs.
  std::vector<std::string> titles;
  for (int column = 0; column < shown.columnCount(); ++column)
    titles.push_back(shown.headerData(column, Qt::Horizontal).toString().toStdString());
  std::vector<std::vector<platform::CsvCell>> rows(static_cast<std::size_t>(shown.rowCount()));
  // The flag beside each text tells the writer whether its column is in NumberColumns, such as
  // column 8 of the corrections.
  for (int row = 0; row < shown.rowCount(); ++row)
    for (int column = 0; column < shown.columnCount(); ++column)
      rows[static_cast<std::size_t>(row)].push_back(
          {shown.index(row, column).data().toString().toStdString(),
           std::count(table.NumberColumns.begin(), table.NumberColumns.end(), column) > 0});
  const QString fileName = QFile::decodeName(path.c_str());
  QString failure;
  if (kind == kXlsx) {
    const std::string sheet = PageControl2->tabText(PageControl2->currentIndex()).toStdString();
    // WriteXlsx reports failure by its text; an empty one counts as success below.
    failure = QString::fromStdString(platform::WriteXlsx(path, sheet, titles, rows));
  } else {
    const std::string document = platform::CsvDocument(titles, rows);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed or short
    // write leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(document.data(), static_cast<qint64>(document.size())) !=
            static_cast<qint64>(document.size()) ||
        !file.commit())
      failure = file.errorString();
  }
  if (!failure.isEmpty()) {
    // Both values go in with one arg call, so a percent sign in the file name is not taken for a
    // marker.
    window_.Dialogs().Warning(
        app::big5::FromQString(Q(Texts().ReportExportFailed).arg(fileName, failure)));
    return;
  }
  // The count is of the rows written, not of the whole report. The file name is filled last, so a
  // marker-like part of it stays as it is.
  ShowState(Q(Texts().ReportExported).arg(rows.size()).arg(fileName));
}

}  // namespace app
