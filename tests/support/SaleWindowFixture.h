#pragma once
// A window on fresh sample databases of the local Firebird server: the central connection reads
// its profile from the settings folder, morlan.ini points at the test's terminal database, and
// echoes are scripted (answered at once unless a test says otherwise).
#include <string>

#include "tests/support/FirebirdFixture.h"
#include "tests/support/WindowFixture.h"

namespace testing_support {

class SaleWindowFixture : public WindowFixture {
 protected:
  SaleWindowFixture();

  // Types the sale key as the operator does and presses Enter in the sale number.
  void QuerySale(const char* date, const char* terminal, const char* sale);
  // Types a member card into Ed_Vip and presses Enter, as the operator does.
  void EnterCard(const char* card) { EnterCardIn(Window(), card); }
  // The same in another window.
  void EnterCardIn(testing_support::WindowControls& w, const char* card);
  // Types the date, Enter, and the terminal number, as the operator does.
  void TypeDateAndTerminal(const char* date, const char* terminal);

  // Every row a model shows, its texts joined by "|".
  static std::vector<std::string> ModelRows(const QAbstractItemModel& model);

  // Texts of a data set's column for every row, as UTF-8.
  static std::vector<std::string> Column(db::TClientDataSet& dataSet, const char* field);
  // Lines of a memo.
  static std::vector<std::string> Lines(const QPlainTextEdit* memo);
  // One value of the first row a statement returns, as UTF-8 ("<null>" for null, "<none>"
  // without a row).
  std::string Value(testing_support::SampleDb which, const std::string& sql,
                    std::vector<db::TParam> params = {});

  testing_support::FirebirdFixture databases;
};

}  // namespace testing_support
