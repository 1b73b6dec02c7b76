/*
 * Builds the SQL statements for terminals, members, sales and their corrections as text plus named
 * parameters; nothing is executed here. Values are bound as parameters, and only column names and
 * fixed conditions are joined into the text. The updates of a sale share one builder that appends
 * the sale's key, and each of them empties TRN_CODE, the state of a sale waiting to be sent. An
 * update can then be passed through IfUnchanged, which makes it depend on the values loaded
 * earlier. The list of a day's sales is likewise the base that the text search narrows.
 */
#include "db/Catalogue.h"

#include "db/SaleNumber.h"

namespace db::catalogue {
namespace {

TParam Text(const char* name, const std::string& value) { return TParam{name, value}; }

std::string HeaderColumnList() {
  std::string list;
  for (const char* column : kSaleHeaderColumns) {
    if (!list.empty()) list += ", ";
    list += column;
  }
  return list;
}

// Begins with a space and holds the only WHERE of the statements it is added to, so further
// conditions must begin with " AND". Its two names must match those in KeyParams.
const char* const kKeyCondition = " WHERE SAL_DATE = :SAL_DATE AND SAL_NO = :SAL_NO";

std::vector<TParam> KeyParams(const SaleKey& key) {
  return {Text("SAL_DATE", key.SalDate), Text("SAL_NO", key.SalNo)};
}

// The text runs SET clause, key, extra condition, and the parameters follow the same order: first
// the values, then the key. A parameter used by `extraCondition` is left for the caller to append,
// as SetLinesInvoiceNumber does.
Statement KeyedUpdate(std::string setClause, std::vector<TParam> values, const SaleKey& key,
                      const std::string& extraCondition = {}) {
  Statement statement{std::move(setClause) + kKeyCondition + extraCondition, std::move(values)};
  for (TParam& param : KeyParams(key)) statement.Params.push_back(std::move(param));
  return statement;
}

// The invoice number of the sale's lines that meet one more condition, bound to `value`.
Statement SetLinesInvoiceNumber(const SaleKey& key, const std::string& coName,
                                const char* condition, TParam value) {
  Statement statement =
      KeyedUpdate("UPDATE LOC_MAST SET CO_NAME = :CO_NAME, TRN_CODE = :TRN_CODE",
                  {Text("CO_NAME", coName), Text("TRN_CODE", "")}, key, condition);
  statement.Params.push_back(std::move(value));
  return statement;
}

}  // namespace

// The size must match the number of names: a shorter list would leave null pointers at the end,
// which HeaderColumnList would try to append.
const char* const kSaleHeaderColumns[40] = {
    "SAL_DATE",   "SAL_NO",     "MCH_NO",  "CO_NO",    "CO_CODE",   "SAL_TIME",   "CST_NO",
    "CLASS_NO",   "MAN_CODE",   "SAL_AMT", "DISCOUNT", "DIS_TTT",   "REL_SAL",    "CASH",
    "VISA",       "DISROL",     "GIVE",    "PDCSHET",  "REL_RCV",   "CHANGE",     "VISA_NO",
    "TRN_CODE",   "I_POINT",    "U_POINT", "MAN_SALE", "VISA_MODE", "ICASH_GIVE", "DIS_NO",
    "DIS_PRICE",  "C_AMT",      "C_POINT", "CR_FLAG",  "IC_AMT",    "THEA_AMT",   "N_RECAMT",
    "POINT_CASH", "POINT_RATE", "HU_PER",  "INV3_SW",  "IC_CARD"};

Statement TerminalByNumber(const std::string& mchNo) {
  return {"SELECT * FROM MCH_ITEM WHERE MCH_NO = :MCH_NO", {Text("MCH_NO", mchNo)}};
}

Statement Terminals() { return {"SELECT MCH_NO, MCH_IP FROM MCH_ITEM ORDER BY MCH_NO", {}}; }

Statement MemberById(const std::string& memberId) {
  return {
      "SELECT MEMBER_ID, MEMBER_NAME, CARD_ID, BEFORE_POINT FROM MEMBER"
      " WHERE MEMBER_ID = :MEMBER_ID",
      {Text("MEMBER_ID", memberId)}};
}

// The points are bound as a number and the rest as text; CHG_USER is written as an empty text.
Statement InsertPointHistory(const SaleKey& key, const std::string& cstNo, double iPoint,
                             const std::string& chgDate) {
  return {
      "INSERT INTO POINT_PACK_HIST (SAL_DATE,SAL_NO,CST_NO,I_POINT,CHG_DATE,CHG_USER)\n"
      " VALUES(:SAL_DATE,:SAL_NO,:CST_NO,:I_POINT,:CHG_DATE,:CHG_USER)",
      {Text("SAL_DATE", key.SalDate), Text("SAL_NO", key.SalNo), Text("CST_NO", cstNo),
       TParam{"I_POINT", iPoint}, Text("CHG_DATE", chgDate), Text("CHG_USER", "")}};
}

Statement InsertBusNumHistory(const SaleKey& key, const std::string& coNo,
                              const std::string& chgDate) {
  return {
      "INSERT INTO BUSNUM_PACK_HIST (SAL_DATE,SAL_NO,CO_NO,CHG_DATE,CHG_USER)\n"
      " VALUES(:SAL_DATE,:SAL_NO,:CO_NO,:CHG_DATE,:CHG_USER)",
      {Text("SAL_DATE", key.SalDate), Text("SAL_NO", key.SalNo), Text("CO_NO", coNo),
       Text("CHG_DATE", chgDate), Text("CHG_USER", "")}};
}

// Joins both history tables into one list, SOURCE telling them apart: 1 for points, 2 for business
// numbers. Each half fills the column it lacks with NULL, and the cast gives CO_NO its type. The
// sort goes by column position: greatest CHG_DATE first, then source 2 before 1, then the row key,
// so entries with equal dates still have a fixed order. Adding or moving a column means changing
// these positions.
Statement CorrectionHistory(const SaleKey& key) {
  // Each history table is filtered by its own pair of parameters: a name is bound once.
  return {
      "SELECT 1 AS SOURCE, CHG_DATE, CST_NO, I_POINT, CAST(NULL AS VARCHAR(8)) AS CO_NO,"
      " CHG_USER, SAL_DATE, SAL_NO, RDB$DB_KEY AS ROW_KEY FROM POINT_PACK_HIST"
      " WHERE SAL_DATE = :SAL_DATE AND SAL_NO = :SAL_NO"
      " UNION ALL"
      " SELECT 2, CHG_DATE, NULL, NULL, CO_NO, CHG_USER, SAL_DATE, SAL_NO, RDB$DB_KEY"
      " FROM BUSNUM_PACK_HIST WHERE SAL_DATE = :SAL_DATE_2 AND SAL_NO = :SAL_NO_2"
      " ORDER BY 2 DESC, 1 DESC, 9 DESC",
      {Text("SAL_DATE", key.SalDate), Text("SAL_NO", key.SalNo), Text("SAL_DATE_2", key.SalDate),
       Text("SAL_NO_2", key.SalNo)}};
}

// A sale belongs to the terminal when its number begins with the terminal number and has exactly
// the expected length. The prefix alone would not do: "0001" also begins the numbers of a terminal
// "00012", which are one character longer. The invoice numbers of the sale's lines are gathered,
// without repeats, into one comma-separated column.
Statement SalesOfDay(const std::string& salDate, const std::string& mchNo) {
  const std::string terminal = TerminalNumber(mchNo);
  return {
      "SELECT M.SAL_NO, M.SAL_TIME, M.SAL_AMT, M.IC_CARD, M.CO_NO, M.INV3_SW,"
      " CAST((SELECT LIST(DISTINCT TRIM(D.CO_NAME), ',') FROM LOC_MAST D"
      " WHERE D.SAL_DATE = M.SAL_DATE AND D.SAL_NO = M.SAL_NO) AS VARCHAR(4000)) AS INVOICES,"
      " M.TRN_CODE, M.CST_NO"
      " FROM LOC_MAIN M WHERE M.SAL_DATE = :SAL_DATE AND M.SAL_NO STARTING WITH :MCH_NO"
      " AND CHAR_LENGTH(TRIM(TRAILING FROM M.SAL_NO)) = CAST(:SAL_NO_LENGTH AS INTEGER)",
      {Text("SAL_DATE", salDate), Text("MCH_NO", terminal),
       TParam{"SAL_NO_LENGTH", static_cast<double>(terminal.size() + kSaleNumberLength)}}};
}

Statement SalesOfDayMatching(const std::string& salDate, const std::string& mchNo,
                             const std::string& text, std::optional<double> amount) {
  // The text is compared as bytes (STARTING WITH, no LIKE), cast so that a text longer than a
  // column is no error. UPPER of a CHARACTER SET NONE column raises every byte a to z, also the
  // second byte of a Big5 character; the text is raised the same way, so the condition lets
  // through every row that matches and perhaps a few more, never fewer.
  const char* const kText = " STARTING WITH CAST(:TEXT AS VARCHAR(255) CHARACTER SET NONE)";
  Statement statement = SalesOfDay(salDate, mchNo);
  // The alternatives stand in one pair of parentheses, so the OR cannot escape the day and
  // terminal conditions before it. A sale matches by its number, card, business number, amount or
  // the invoice number of any line; EXISTS keeps a sale with several matching lines to one row.
  statement.Sql += std::string(" AND (UPPER(M.SAL_NO) STARTING WITH CAST(:SALE_PREFIX AS") +
                   " VARCHAR(255) CHARACTER SET NONE) OR UPPER(M.IC_CARD)" + kText +
                   " OR UPPER(M.CO_NO)" + kText +
                   " OR M.SAL_AMT = CAST(:AMOUNT AS DOUBLE PRECISION)"
                   " OR EXISTS (SELECT 1 FROM LOC_MAST D WHERE D.SAL_DATE = M.SAL_DATE"
                   " AND D.SAL_NO = M.SAL_NO AND UPPER(D.CO_NAME)" +
                   kText + "))";
  // Raises exactly the bytes a to z, whatever the locale: the byte pair A4 61 becomes A4 41, as it
  // does in the column.
  auto raised = [](std::string bytes) {
    for (char& c : bytes)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return bytes;
  };
  statement.Params.push_back(Text("SALE_PREFIX", raised(SalNoOf(mchNo, text))));
  statement.Params.push_back(Text("TEXT", raised(text)));
  // Without an amount NULL is bound. A comparison with NULL is never true, so that alternative
  // drops out while the SQL text stays the same.
  statement.Params.push_back(amount ? TParam{"AMOUNT", *amount} : TParam{"AMOUNT", SqlNull{}});
  return statement;
}

Statement SaleHeader(const SaleKey& key) {
  return {"SELECT " + HeaderColumnList() + " FROM LOC_MAIN" + kKeyCondition, KeyParams(key)};
}

// The inner join leaves out a line whose PDC_NO is not in LOC_PDC. BAT_NAME is NULL when no
// PROD_SALE row has the barcode, and the subquery must find at most one row, or the server reports
// an error.
Statement SaleItems(const SaleKey& key) {
  return {
      "SELECT LOC_MAST.*, LOC_PDC.PDC_NAME,"
      " (SELECT PROD_SALE.SAL_NAME FROM PROD_SALE"
      " WHERE PROD_SALE.SAL_BARCODE = LOC_MAST.TEMPPRODID) AS BAT_NAME"
      " FROM LOC_MAST INNER JOIN LOC_PDC ON LOC_PDC.PDC_NO = LOC_MAST.PDC_NO"
      " WHERE LOC_MAST.SAL_DATE = :SAL_DATE AND LOC_MAST.SAL_NO = :SAL_NO",
      KeyParams(key)};
}

Statement SetSaleMember(const SaleKey& key, const std::string& cstNo, const std::string& icCard) {
  return KeyedUpdate(
      "UPDATE LOC_MAIN SET CST_NO = :CST_NO, IC_CARD = :IC_CARD, TRN_CODE = :TRN_CODE",
      {Text("CST_NO", cstNo), Text("IC_CARD", icCard), Text("TRN_CODE", "")}, key);
}

Statement SetSaleBusinessNumber(const SaleKey& key, const std::string& coNo) {
  return KeyedUpdate("UPDATE LOC_MAIN SET CO_NO = :CO_NO, TRN_CODE = :TRN_CODE",
                     {Text("CO_NO", coNo), Text("TRN_CODE", "")}, key);
}

Statement SetSaleInvoiceKind(const SaleKey& key, const std::string& inv3Sw) {
  return KeyedUpdate("UPDATE LOC_MAIN SET INV3_SW = :INV3_SW, TRN_CODE = :TRN_CODE",
                     {Text("INV3_SW", inv3Sw), Text("TRN_CODE", "")}, key);
}

// Changes every line of the sale; the two functions below narrow this to the lines of one invoice
// or to a single line.
Statement SetItemsInvoiceNumber(const SaleKey& key, const std::string& coName) {
  return KeyedUpdate("UPDATE LOC_MAST SET CO_NAME = :CO_NAME, TRN_CODE = :TRN_CODE",
                     {Text("CO_NAME", coName), Text("TRN_CODE", "")}, key);
}

Statement SetInvoiceItemsInvoiceNumber(const SaleKey& key, const std::string& coName,
                                       const std::string& oldCoName) {
  // The old number has a parameter name of its own, because CO_NAME already carries the new value
  // in the SET clause.
  return SetLinesInvoiceNumber(key, coName, " AND CO_NAME = :OLD_CO_NAME",
                               Text("OLD_CO_NAME", oldCoName));
}

Statement SetItemInvoiceNumber(const SaleKey& key, double salSeq, const std::string& coName) {
  return SetLinesInvoiceNumber(key, coName, " AND SAL_SEQ = :SAL_SEQ", TParam{"SAL_SEQ", salSeq});
}

// Guards against overwriting a change made since the values were loaded: if any column differs
// now, the update matches no row, so the affected row count tells whether it took place. The
// statement must already have its WHERE clause.
Statement IfUnchanged(Statement update, const std::vector<Loaded>& columns) {
  for (const Loaded& column : columns) {
    const std::string was = std::string(column.Column) + "_WAS";
    // IS NOT DISTINCT FROM treats two NULLs as equal, where "=" would reject the row. The suffix
    // keeps the old value apart from the new one: for CO_NO the text gains " AND CO_NO IS NOT
    // DISTINCT FROM :CO_NO_WAS", next to the :CO_NO being set.
    update.Sql += std::string(" AND ") + column.Column + " IS NOT DISTINCT FROM :" + was;
    if (column.Value)
      update.Params.push_back(Text(was.c_str(), *column.Value));
    else
      update.Params.push_back(TParam{was, SqlNull{}});
  }
  return update;
}

}  // namespace db::catalogue
