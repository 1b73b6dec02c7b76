#pragma once
// The window's own texts, as Big5 bytes, converted once from the UTF-8 source.
#include <string>

namespace app {

struct WindowTexts {
  // Window and captions.
  std::string Caption;
  std::string GroupBox1, Label6, Label1, Label2, SpeedButton1, SpeedButton3, TabSheet1;
  std::string Label3, Label7, SpeedButton2, Label8, SpeedButton4, FcImageBtn134, SpeedButton5;
  std::string Label10, Label9, SpeedButton6, SpeedButton7, CheckBox1, Label4, Label5;
  std::string InvoiceKinds[5];
  std::string DefaultPosLoc;
  std::string ItemGridTitles[7];

  // Messages.
  std::string TerminalNotFound;   // 機號資料錯誤..
  std::string LinkFailed;         // 連線失敗
  std::string ConnectionOk;       //  連線正常...!
  std::string QueryFailed;        //  查詢失敗...!
  std::string SaleNotFound;       // 查無此單號!
  std::string MemberAlreadySet;   // 資料已補登..!. 是否繼續 ?
  std::string MemberNotFound;     // 會員卡號錯誤..!
  std::string ChangeDone;         // 資料異動完成..!
  std::string BusinessNumberBad;  // 統一編號資料異常.....請修正
  std::string NoSaleLoaded;       // a correction without a loaded sale
  std::string RowChanged;         // a correction's rows changed since the sale was loaded

  // The day's sales of a terminal (second page).
  std::string TabSheet2, Button_ListDay;
  std::string FilterLabel;  // before the filter field of a list (this page and the report)
  std::string SalesListTitles[8];
  std::string SalesListEmpty;  // the terminal sold nothing that day
  std::string SalesListCount;  // "共 %1 筆"
  std::string WaitingToSend;   // shown for a sale whose TRN_CODE is empty

  // Correction history of the loaded sale (third page).
  std::string TabSheet3;
  std::string HistoryTitles[8];
  std::string HistoryMemberKind, HistoryBusNumKind;
  std::string HistoryNoSale;  // no sale loaded
  std::string HistoryEmpty;   // the loaded sale was never corrected
  std::string RowsLocked;     // a correction's rows held by another transaction
  // The line after RowsLocked when the login may not settle transactions in limbo.
  std::string LimboNeedsAdministrator;
  // A correction whose commit phase was cut off: recovery settles it.
  std::string CommitInDoubt;
  // A correction that wrote nothing: "%1 失敗 (%2), 資料未異動!" with the step and the database.
  std::string CorrectionFailed;
  // After a correction was written (or refused), its sale could not be read again: "%1" the
  // database; the sale is closed.
  std::string ReloadFailed;
  // A refused correction whose sale could not be read again.
  std::string RowChangedNotReloaded;
  // The steps of a correction, as the operator is told them (by db::FailedStep).
  std::string Steps[7];
  // Memo1: a transaction in limbo that recovery committed / rolled back; "交易" before the
  // transaction numbers, "銷售單" before the sale key.
  std::string LimboCommitted, LimboRolledBack, LimboTransactions, LimboSale;

  // The corrections of a period (fourth page).
  std::string TabSheet4, Label_ReportFrom, Label_ReportTo, Button_ReportRun, Button_ReportExport;
  std::string ReportTabs[3];
  std::string ReportCorrectionTitles[9];
  std::string ReportMemberTitles[8];
  std::string ReportBusNumTitles[2];
  std::string ReportMarked;          // shown for a marked member
  std::string ReportPeriodEmpty;     // a date of the period missing
  std::string ReportPeriodNotADate;  // a date of the period that is not a date
  std::string ReportPeriodReversed;  // the period's end before its beginning
  std::string ReportSummary;         // "%1 至 %2: ..." with the counts
  std::string ReportKeyFilter;       // "只列出 %1 的異動 ..."
  std::string ReportExported;        // "已匯出 %1 筆至 %2"
  std::string ReportExportFailed;    // "無法寫入檔案 %1: %2"
  std::string ReportExportKinds[2];  // the save dialog's filters: CSV, Excel workbook
  // The search of a day over every terminal (the page beside the day's sales).
  std::string TabSheet5, Label_SearchTerminals, Label_SearchText, Button_Search, Button_StopSearch;
  std::string SearchStatusTitles[4];  // terminal, address, state, seconds
  std::string SearchWaiting, SearchRunning, SearchFound, SearchCancelled;
  std::string SearchConnectFailed;
  std::string SearchTimedOut;        // "逾時無回應 (%1 秒): ", the seconds the terminal took
  std::string SearchSummary;         // "%1/%2 台完成, 找到 %3 筆"
  std::string SearchStoppedSummary;  // "已停止: %1/%2 台完成, %3 台未查詢, 找到 %4 筆"
  std::string SearchSelectionBad;    // an item typed is not a terminal number or range
  std::string SearchSelectionReversed;  // a range typed ends before it begins
  std::string SearchTerminalDetail;     // the selected status row whole: "%1 %2: %3"
  std::string SearchTerminalsUnread;    // Mch_Item could not be read
  // One member card onto the chosen sales of the search's results or the day's list.
  std::string BatchCard;          // the card field's label
  std::string BatchButton;        // "會員補登 (%1 筆)", the chosen rows
  std::string BatchStop;          // stops after the sales under way
  std::string BatchOutcomeTitle;  // the title of the rows' outcome column
  std::string BatchWaiting, BatchRunning, BatchWritten, BatchSkipped, BatchRefused;
  std::string BatchInDoubt;       // "未確定: ", the step and the reason after it
  std::string BatchFailed;        // "失敗: ", the reason after it
  std::string BatchNotRun;        // stopped before its turn
  std::string BatchAskOverwrite;  // "%1 筆已有會員, 是否覆蓋?"
  std::string BatchProgress;      // "補登中 %1/%2"
  std::string BatchSummary;       // "完成 %1 筆, 略過 %2 筆, 失敗 %3 筆"
  std::string BatchSummaryInDoubt, BatchSummaryNotRun;  // ", 未確定 %1 筆" and the like
  std::string BatchSkippedList;                         // " 略過: %1", the skipped sales' numbers
  std::string BatchMemberUnread;  // the member could not be looked up: nothing written
};

const WindowTexts& Texts();

}  // namespace app
