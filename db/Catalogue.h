#pragma once
// Every statement the system runs, in one place. Typed and field values are always bound as
// parameters; nothing is spliced into a statement's text.
#include <optional>
#include <string>
#include <vector>

#include "db/Sql.h"

namespace db::catalogue {

// The sale key: the ROC date text and the terminal number followed by the sale number.
struct SaleKey {
  std::string SalDate;
  std::string SalNo;
};

// Central database.
Statement TerminalByNumber(const std::string& mchNo);
// Every terminal with its address, by number: MCH_NO, MCH_IP.
Statement Terminals();
Statement MemberById(const std::string& memberId);
Statement InsertPointHistory(const SaleKey& key, const std::string& cstNo, double iPoint,
                             const std::string& chgDate);
Statement InsertBusNumHistory(const SaleKey& key, const std::string& coNo,
                              const std::string& chgDate);
// The rows of both history tables for one sale, newest first: SOURCE (1 member card, 2 business
// number or invoice), CHG_DATE, CST_NO, I_POINT, CO_NO, CHG_USER, SAL_DATE, SAL_NO.
Statement CorrectionHistory(const SaleKey& key);

// Terminal database.
// The sales of one day of the terminal `mchNo` (db::TerminalNumber), in no set order: the rows
// whose SAL_NO is that number and five characters more:
// SAL_NO, SAL_TIME, SAL_AMT, IC_CARD, CO_NO, INV3_SW, INVOICES (the distinct invoice numbers of
// the sale's lines, comma-separated), TRN_CODE, CST_NO.
Statement SalesOfDay(const std::string& salDate, const std::string& mchNo);
// The same columns, for the sales of the day a search text may find: the sale number (after
// the terminal number), the card IC_CARD, the business number CO_NO or an invoice number CO_NAME
// of a line starting with `text`, letters a to z taken as A to Z, or SAL_AMT equal to `amount`.
// Bound, never spliced. The server's UPPER also raises bytes inside Big5 characters, so a few
// rows more may come: the caller keeps the ones that match exactly.
Statement SalesOfDayMatching(const std::string& salDate, const std::string& mchNo,
                             const std::string& text, std::optional<double> amount);
Statement SaleHeader(const SaleKey& key);
Statement SaleItems(const SaleKey& key);
Statement SetSaleMember(const SaleKey& key, const std::string& cstNo, const std::string& icCard);
Statement SetSaleBusinessNumber(const SaleKey& key, const std::string& coNo);
Statement SetSaleInvoiceKind(const SaleKey& key, const std::string& inv3Sw);
Statement SetItemsInvoiceNumber(const SaleKey& key, const std::string& coName);
Statement SetInvoiceItemsInvoiceNumber(const SaleKey& key, const std::string& coName,
                                       const std::string& oldCoName);
// One item line of a sale, by the sale key and its line number SAL_SEQ.
Statement SetItemInvoiceNumber(const SaleKey& key, double salSeq, const std::string& coName);

// A column a correction changes, with the value the window loaded for it (std::nullopt: null).
struct Loaded {
  const char* Column;
  std::optional<std::string> Value;
};

// The update narrowed to the rows whose columns still hold the values the window loaded, so that
// a correction never writes over what another workstation wrote since. Compared with IS NOT
// DISTINCT FROM (a null matches only a null), each value bound as the parameter :<column>_WAS.
Statement IfUnchanged(Statement update, const std::vector<Loaded>& columns);

// The 40 header columns, in the order of the header grid.
extern const char* const kSaleHeaderColumns[40];

}  // namespace db::catalogue
