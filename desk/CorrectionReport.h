#pragma once
// The corrections report without its page: the period checked, and the history rows of the
// period gathered into the three tables the page shows (corrections, members, business
// numbers). Texts stay Big5 bytes, as read.
#include <string>
#include <vector>

#include "db/ReportCatalogue.h"
#include "db/Sql.h"

namespace desk {

enum class PeriodProblem { None, Empty, NotADate, WrongWayRound };

// Checks a period typed as two Gregorian dates YYYY/MM/DD (blanks around them ignored). An
// empty date, a text that is not a date of the calendar, or an end before the beginning is a
// problem; otherwise `period` receives the two dates.
PeriodProblem CheckPeriod(const std::string& from, const std::string& to,
                          db::catalogue::ChangePeriod& period);

// The default period: the 7 days that end with `today` (YYYY/MM/DD).
db::catalogue::ChangePeriod LastSevenDays(const std::string& today);

enum class CorrectionKind { Member, BusinessNumber };

struct ReportCorrection {
  std::string ChgDate, SalDate, Terminal, SaleNo;
  CorrectionKind Kind;
  std::string CstNo, MemberName, CoNo, Points;  // Points: I_POINT's text form
};

// The corrections of one member in the period. `Sales` counts distinct sales (SAL_DATE and
// SAL_NO), `HistoryRows` the rows behind them; `Points` adds up I_POINT of every row.
struct MemberSummary {
  std::string CstNo, MemberName;
  int Sales = 0;
  double Points = 0;
  std::string FirstChange, LastChange;
  int HistoryRows = 0;
  // Attached to more sales than the limit, or credited twice for a sale.
  bool Marked = false;
};

// The sales a business number was put on in the period (distinct sales).
struct BusinessNumberSummary {
  std::string CoNo;
  int Sales = 0;
};

struct CorrectionReport {
  std::vector<ReportCorrection> Corrections;           // in the statement's order
  std::vector<MemberSummary> Members;                  // marked first, then most sales first
  std::vector<BusinessNumberSummary> BusinessNumbers;  // most sales first
};

// Gathers the rows of CorrectionsOfPeriod. `memberLimit`: the most sales a member may be
// attached to in the period without being marked.
CorrectionReport GatherCorrections(const db::RowSet& rows, int memberLimit);

}  // namespace desk
