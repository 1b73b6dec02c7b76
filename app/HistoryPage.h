#pragma once
// The third page: the correction history of the loaded sale, the rows of POINT_PACK_HIST and
// BUSNUM_PACK_HIST with its sale key, newest first. It follows every sale query, cancel and
// completed correction; while the page is not shown it reads the central database only when it
// is shown next.
#include <QLabel>
#include <QTableView>
#include <QWidget>

#include <string>
#include <vector>

#include "app/RowsModel.h"
#include "db/Sql.h"
#include "desk/SaleDesk.h"

namespace app {

class TFormVarnel;

// The history rows as shown, from the rows of the history statement.
std::vector<std::vector<std::string>> HistoryRows(const db::RowSet& history);

class HistoryPage final : public QWidget, private desk::ISaleDeskObserver {
  Q_OBJECT
 public:
  // Adds itself to the window's page control as its third page.
  explicit HistoryPage(TFormVarnel& window);
  ~HistoryPage() override;

  QLabel* Label_HistoryState;
  QTableView* Grid_History;
  RowsModel* DS_History;

  // Reads the history of the loaded sale now if the page is shown, else when it is shown next.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SaleClosed() override { Refresh(); }
  void Load();
  void Show(const std::vector<std::vector<std::string>>& rows, const std::string& state);

  TFormVarnel& window_;
  desk::SaleDesk& desk_;
  bool stale_ = true;
};

}  // namespace app
