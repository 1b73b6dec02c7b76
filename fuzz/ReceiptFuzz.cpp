// The receipt of a sale whose every field holds any text: the document is built, or it stops
// with the conversion error of a sale amount that is not a number.
#include <cstdlib>
#include <memory>

#include "db/DataSet.h"
#include "fuzz/FuzzInput.h"
#include "print/CupsSpooler.h"
#include "print/UPrn_publ.h"

namespace {

using db::TFieldDef;
using db::TFieldType;

// The fields of the sale header and of the item lines that a receipt reads, in the order the
// input's texts fill them.
// clang-format off
const std::vector<TFieldDef> kHeaderFields = {
    {"SAL_DATE"}, {"SAL_NO"}, {"CO_NO"}, {"CO_CODE"}, {"SAL_TIME"}, {"CST_NO"}, {"MAN_CODE"},
    {"SAL_AMT", TFieldType::Float}, {"DISCOUNT", TFieldType::Float},
    {"DIS_TTT", TFieldType::Float}, {"CASH", TFieldType::Float}, {"VISA", TFieldType::Float},
    {"DISROL", TFieldType::Float}, {"GIVE", TFieldType::Float}, {"PDCSHET", TFieldType::Float},
    {"CHANGE", TFieldType::Float}, {"VISA_NO"}, {"ICASH_GIVE", TFieldType::Float},
    {"POINT_CASH", TFieldType::Float}, {"HU_PER", TFieldType::Integer}};
const std::vector<TFieldDef> kItemFields = {
    {"SAL_DATE"}, {"SAL_NO"}, {"PDC_NO"}, {"TEMPPRODID"}, {"V_CODE"}, {"CO_NAME"}, {"POINT_YN"},
    {"AMT", TFieldType::Float}, {"ORG_PRICE", TFieldType::Float},
    {"ORG_QTY", TFieldType::Integer}, {"TAX_KIND"}, {"SAL_CODE"},
    {"TTT_AMT_N", TFieldType::Float}, {"TTT_AMT", TFieldType::Float},
    {"DIS_AMT", TFieldType::Float}, {"DIS_PER", TFieldType::Float},
    {"RDD_PRICE", TFieldType::Float}, {"PDC_NAME"}, {"BAT_NAME"}};
// clang-format on

// Rows of the fields, their values taken from the texts round and round: every value non-null,
// a number's value read from its text.
db::RowSet Rows(const std::vector<TFieldDef>& fields, std::size_t count,
                const std::vector<std::string>& texts, std::size_t& next) {
  db::RowSet rows{fields, {}};
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<db::Cell> row;
    for (const TFieldDef& field : fields) {
      db::Cell cell{false, texts[next++ % texts.size()], 0};
      if (field.Type != TFieldType::String) cell.Number = std::strtod(cell.Text.c_str(), nullptr);
      row.push_back(std::move(cell));
    }
    rows.Rows.push_back(std::move(row));
  }
  return rows;
}

// A client data set opened on given rows: a driver whose every query answers with them stands
// behind the usual connection and provider.
class FixedDataSet {
 public:
  FixedDataSet(const std::string& name, db::RowSet rows)
      : connection_(name + "_Connection", std::make_shared<Driver>(std::move(rows))),
        provider_(connection_),
        dataSet_(name) {
    dataSet_.SetProvider(&provider_);
    dataSet_.SetCommandText({"SELECT * FROM " + name, {}});
    dataSet_.Open();
  }
  db::TClientDataSet& DataSet() { return dataSet_; }

 private:
  class Driver final : public db::ISqlDriver, public db::ISqlSession {
   public:
    explicit Driver(db::RowSet rows) : rows_(std::move(rows)) {}
    std::unique_ptr<db::ISqlSession> Connect(const db::ParamList&) override {
      return std::make_unique<Driver>(rows_);
    }
    db::RowSet Query(const db::Statement&) override { return rows_; }
    long long Execute(const db::Statement& statement) override {
      throw db::EDatabaseError("fixed rows take no commands: " + statement.Sql);
    }

   private:
    db::RowSet rows_;
  };

  db::TSQLConnection connection_;
  db::TDataSetProvider provider_;
  db::TClientDataSet dataSet_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte gives the number of item lines (0 to 13, up to three pages); the rest are
  // the texts of the points box and of every field, separated by NUL bytes.
  const std::size_t items = data[0] % 14;
  const std::vector<std::string> texts = fuzz::Texts(data + 1, size - 1, 64);
  std::size_t next = 1;
  FixedDataSet main("CDS_Main", Rows(kHeaderFields, 1, texts, next));
  FixedDataSet mast("CDS_Mast", Rows(kItemFields, items, texts, next));
  // Building the document prints nothing: the spooler is never called.
  print::CupsSpooler spooler;
  print::ReprintContext context{main.DataSet(), mast.DataSet(),           texts[0], "",
                                spooler,        [](const std::string&) {}};
  try {
    const std::string document = print::ReceiptDocument(context);
    fuzz::Check(document.size() > 0, "a receipt has its header");
    fuzz::Check(items == 0 || document.back() == '\f', "the last page ends with a form feed");
  } catch (const print::EConvertError&) {
    // A sale amount that is not a number, with a deduction to take from it.
  }
  return 0;
}
