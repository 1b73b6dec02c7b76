#pragma once
// The page of the correction history of the loaded sale: the rows of POINT_PACK_HIST and
// BUSNUM_PACK_HIST with its sale key, newest first. It follows every sale query, cancel and
// completed correction; while the page is not shown it reads the central database only when it
// is shown next.
#include <QLabel>
#include <QTableView>
#include <QWidget>

#include <string>
#include <vector>

#include "app/PageHost.h"
#include "app/RowsModel.h"
#include "db/Sql.h"
#include "desk/SaleDesk.h"

namespace app {

class HistoryPage final : public QWidget, private desk::ISaleDeskObserver {
  Q_OBJECT
 public:
  // Adds itself to the window's pages, after the ones added before it.
  HistoryPage(desk::SaleDesk& desk, IPageHost& window);
  ~HistoryPage() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Reads the history of the loaded sale now if the page is shown, else when it is shown next.
  void Refresh();

  void SaleLoaded() override { Refresh(); }
  void CorrectionWritten() override { Refresh(); }
  void SaleClosed() override { Refresh(); }
  void Load();
  void Show(const std::vector<std::vector<std::string>>& rows, const std::string& state);

  QLabel* Label_HistoryState;
  QTableView* Grid_History;
  RowsModel* DS_History;

  desk::SaleDesk& desk_;
  bool stale_ = true;
};

}  // namespace app
