/*
 * Checks and derives sale values from the arguments alone: digit sums modulo 5 for a business
 * number, prefixes cut from a card, a points total over data set rows, and key texts, with no
 * state between calls.
 */
#include "desk/SaleRules.h"

#include "db/SaleNumber.h"

namespace desk {

bool CheckBANO(const std::string& number) {
  static constexpr int kWeights[8] = {1, 2, 1, 2, 1, 2, 4, 1};
  if (number.size() != 8) return false;
  int z = 0;
  for (int i = 0; i < 8; ++i) {
    if (number[i] < '0' || number[i] > '9') return false;
    int product = (number[i] - '0') * kWeights[i];
    z += product / 10 + product % 10;
  }
  if (z % 5 == 0) return true;
  // A seventh digit 7 gives 28, folded to 10; folding once more gives 1, so modulo 5 it may count
  // as 0 or 1.
  return number[6] == '7' && (z + 1) % 5 == 0;
}

std::string CleanCardNumber(std::string card) {
  // The order matters: "WL@12" becomes "12", but "@WL12" keeps its "WL".
  if (card.rfind("WL", 0) == 0) card.erase(0, 2);
  if (card.rfind("@", 0) == 0) card.erase(0, 1);
  return card;
}

double EarnedPoints(const db::TClientDataSet& items) {
  if (items.RecordCount() == 0) return 0;
  const int pointYn = items.FieldIndex("POINT_YN");
  const int amt = items.FieldIndex("AMT");
  const std::vector<db::TFieldDef>& fields = items.FieldDefs();
  double sum = 0;
  for (int row = 0; row < items.RecordCount(); ++row)
    if (db::TField(fields[pointYn], &items.Cell(row, pointYn)).AsString() == "Y")
      sum += db::TField(fields[amt], &items.Cell(row, amt)).AsVariantFloat();
  return sum;
}

db::catalogue::SaleKey SaleKeyOf(const std::string& salDate, const std::string& terminal,
                                 const std::string& saleNo) {
  return {salDate, db::SalNoOf(terminal, saleNo)};
}

std::string SaleKeyText(const db::catalogue::SaleKey& key) { return key.SalDate + " " + key.SalNo; }

}  // namespace desk
