/*
 * Drives the sale window through its own controls with typed text and Return keys, and reads back
 * what models, memos and tables hold. The constructor writes the settings files and puts the real
 * Firebird driver and profile reader into services. The typing helpers build on each other: a sale
 * query first types the date and terminal, then confirms each number with Return.
 */
#include "tests/support/SaleWindowFixture.h"

#include "tests/support/CorrectedSale.h"

#include "db/ConnectionProfile.h"
#include "db/FirebirdDriver.h"
#include "platform/Big5.h"

namespace testing_support {

SaleWindowFixture::SaleWindowFixture() {
  databases.WriteSettingsFiles(services.Desk.SettingsDir);
  services.Desk.Driver = std::make_shared<db::FirebirdDriver>();
  const std::string profileFile = services.Desk.SettingsDir + "/dbxconnections.ini";
  services.Desk.LoadProfile = [profileFile](const std::string& name) {
    return db::ReadConnectionProfile(profileFile, name);
  };
}

void SaleWindowFixture::QuerySale(const char* date, const char* terminal, const char* sale) {
  testing_support::WindowControls& w = Window();
  TypeDateAndTerminal(date, terminal);
  Press(w.Ed_Mchno, Qt::Key_Return);
  // Typing adds to what a field holds, so the number of an earlier query has to go first.
  w.Ed_Salno->clear();
  Type(w.Ed_Salno, QString::fromUtf8(sale));
  Press(w.Ed_Salno, Qt::Key_Return);
}

void SaleWindowFixture::EnterCardIn(testing_support::WindowControls& w, const char* card) {
  w.Ed_Vip->clear();
  Type(w.Ed_Vip, QString::fromUtf8(card));
  Press(w.Ed_Vip, Qt::Key_Return);
}

void SaleWindowFixture::TypeDateAndTerminal(const char* date, const char* terminal) {
  testing_support::WindowControls& w = Window();
  w.MaskEdit1->Clear();
  // A masked field takes typed characters at the cursor, so typing has to start at the first
  // position.
  w.MaskEdit1->setCursorPosition(0);
  w.MaskEdit1->setFocus();
  // Only the digits are typed: "114/05/20" goes in as "1140520".
  Type(w.MaskEdit1, QString::fromUtf8(date).remove('/'));
  Press(w.MaskEdit1, Qt::Key_Return);
  w.Ed_Mchno->clear();
  Type(w.Ed_Mchno, QString::fromUtf8(terminal));
}

std::vector<std::string> SaleWindowFixture::ModelRows(const QAbstractItemModel& model) {
  std::vector<std::string> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
      texts.append(model.index(row, column).data().toString());
    rows.push_back(texts.join('|').toStdString());
  }
  return rows;
}

std::vector<std::string> SaleWindowFixture::Column(db::TClientDataSet& dataSet, const char* field) {
  return ColumnTexts(dataSet, field);
}

std::vector<std::string> SaleWindowFixture::Lines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  const QString text = memo->toPlainText();
  // Splitting an empty text would give one empty line, so an empty memo is answered here with no
  // lines.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  return lines;
}

std::string SaleWindowFixture::Value(testing_support::SampleDb which, const std::string& sql,
                                     std::vector<db::TParam> params) {
  db::RowSet rows = databases.Query(which, sql, std::move(params));
  if (rows.Rows.empty()) return "<none>";
  // Only the first column counts, so the statement should select the wanted value first.
  const db::Cell& cell = rows.Rows[0][0];
  return cell.IsNull ? "<null>" : platform::big5::ToUtf8(cell.Text);
}

}  // namespace testing_support
