#pragma once
// What the pages beside the sale need of the window: the key it holds, the sale query, a place
// among its pages and its dialogs. The window gives it; a page knows the window through nothing
// else, and reads its data through the sale desk.
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/Dialogs.h"

namespace app {

class IPageHost {
 public:
  virtual ~IPageHost() = default;

  // The sale date (YYY/MM/DD) of MaskEdit1 and the terminal of Ed_Mchno, as typed.
  virtual std::string EnteredDate() const = 0;
  virtual std::string EnteredTerminal() const = 0;
  // The terminal database path of Ed_LOC and whether the link is checked first (CheckBox1).
  virtual std::string TerminalPath() const = 0;
  virtual bool LinkDetection() const = 0;

  // Loads a sale as typing its key would: the sale date, the terminal and the sale number into
  // the key fields, the first page shown, then the query command.
  virtual void QuerySale(const std::string& date, const std::string& terminal,
                         const std::string& saleNo) = 0;
  // Finds the terminal of Ed_Mchno, checks the link and connects to its database, then runs
  // `load`; from connecting on, a failure is only logged in Memo1.
  virtual void QueryTerminal(const std::function<void()>& load) = 0;
  // The keys typed in the key fields (MaskEdit1, Ed_Mchno, Ed_Salno) go to `filter` first.
  virtual void WatchKeyFields(QObject& filter) = 0;

  // Adds a page to PageControl1 after the ones added before it, and shows one.
  virtual void AddPage(QWidget& page, const QString& title) = 0;
  virtual void ShowPage(QWidget& page) = 0;

  virtual platform::IDialogs& Dialogs() = 0;
};

}  // namespace app
