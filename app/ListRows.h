#pragma once
// The rows the pages' lists show, as texts (Big5), from what the desk read.
#include <string>
#include <vector>

#include "db/Sql.h"
#include "desk/CorrectionReport.h"
#include "desk/MemberBatch.h"

namespace app {

// The day's list (and the search's results): the sale number (the last five characters of
// SAL_NO, db::SplitSalNo), the invoice kind as its item of Combo_Inv, waiting to be sent as a
// mark; in sale number order.
std::vector<std::vector<std::string>> SalesListRows(const db::RowSet& sales);
// The sales of those rows of the day `salDate`, in the same order.
std::vector<desk::ListedSale> ListedSales(const std::string& salDate, const db::RowSet& sales);

// The history page, from the rows of the history statement.
std::vector<std::vector<std::string>> HistoryRows(const db::RowSet& history);

// The report's three tables, from a gathered report.
std::vector<std::vector<std::string>> CorrectionRows(const desk::CorrectionReport& report);
std::vector<std::vector<std::string>> MemberRows(const desk::CorrectionReport& report);
std::vector<std::vector<std::string>> BusinessNumberRows(const desk::CorrectionReport& report);

}  // namespace app
