/*
 * Builds the program's texts from UTF-8 literals as Big5 strings and keeps one set for its
 * callers. Texts() runs Make on its first call; Make fills a WindowTexts value, using b for single
 * texts and Fill for most of the arrays. Marks such as %1 are stored as they stand, to be replaced
 * when a text is shown. They can be looked for byte by byte: the second byte of a Big5 character
 * is 0x40 or higher, so neither % nor a digit turns up inside one.
 */
#include "app/WindowTexts.h"

#include "platform/Big5.h"

namespace app {
namespace {

// N is deduced from both arguments, so a list with seven texts for a field of eight does not
// compile.
template <std::size_t N>
void Fill(std::string (&texts)[N], const char* const (&utf8)[N]) {
  for (std::size_t i = 0; i < N; ++i) texts[i] = platform::big5::FromUtf8(utf8[i]);
}

WindowTexts Make() {
  auto b = [](const char* utf8) { return platform::big5::FromUtf8(utf8); };
  WindowTexts t;
  t.Caption = b("前台銷售更動");
  t.GroupBox1 = b("請輸入機碼及單號");
  t.Label6 = b("交易日期");
  t.Label1 = b("機碼");
  t.Label2 = b("--");
  t.SpeedButton1 = b("查詢");
  t.SpeedButton3 = b("取消");
  // In Big5 the second byte of 功 is 0x5C, the backslash, so code that treats backslashes specially
  // must not go through these texts byte by byte.
  t.TabSheet1 = b("積點功能");
  t.Label3 = b("會員卡號");
  t.Label7 = b("會員姓名");
  t.SpeedButton2 = b("存檔");
  t.Label8 = b("統一編號");
  t.SpeedButton4 = b("統編異動");
  t.FcImageBtn134 = b("點陣印表機名稱");
  t.SpeedButton5 = b("補印");
  t.Label10 = b("原發票號碼");
  t.Label9 = b("發票聯式");
  t.SpeedButton6 = b("交易發票異動(交易別)");
  t.SpeedButton7 = b("交易發票異動(發票別)");
  t.CheckBox1 = b("連線偵測");
  t.Label4 = b("前期累積");
  t.Label5 = b("本次點數");
  // The number before the comma is not the array index: index 3 holds "7,簡二聯". The 5 here and in
  // the loop must match the list, as a missing text would hand b a null pointer.
  const char* kinds[5] = {"0,不開", "2,手開二聯", "3,手開三聯", "7,簡二聯", "8,電子二三聯"};
  for (int i = 0; i < 5; ++i) t.InvoiceKinds[i] = b(kinds[i]);
  // Plain ASCII, which has the same bytes in Big5, so it needs no conversion.
  t.DefaultPosLoc = "D:\\PROG\\DATA\\POS_LOC.GDB";
  const char* titles[7] = {"銷售日期", "銷售單號", "銷售序", "商品編號",
                           "發票號碼", "數量",     "單價"};
  for (int i = 0; i < 7; ++i) t.ItemGridTitles[i] = b(titles[i]);

  t.TerminalNotFound = b("機號資料錯誤..");
  t.LinkFailed = b("連線失敗");
  t.ConnectionOk = b(" 連線正常...!");
  t.QueryFailed = b(" 查詢失敗...!");
  t.SaleNotFound = b("查無此單號!");
  t.MemberAlreadySet = b("資料已補登..!. 是否繼續 ?");
  t.MemberNotFound = b("會員卡號錯誤..!");
  t.ChangeDone = b("資料異動完成..!");
  t.BusinessNumberBad = b("統一編號資料異常.....請修正");
  t.NoSaleLoaded = b("尚未查到銷售單, 資料未異動!");
  t.RowChanged = b("此銷售單已被其他人異動, 資料未異動! 已重新載入.");

  t.TabSheet2 = b("銷售清單");
  t.FilterLabel = b("篩選");
  t.Button_ListDay = b("列出當日銷售(F4)");
  Fill(t.SalesListTitles,
       {"銷售單號", "時間", "金額", "會員卡號", "統一編號", "發票聯式", "發票號碼", "待傳送"});
  t.SalesListEmpty = b("此機號當日無銷售資料!");
  t.SalesListCount = b("共 %1 筆");
  t.WaitingToSend = b("是");

  t.TabSheet3 = b("異動記錄");
  Fill(t.HistoryTitles, {"異動日期", "異動項目", "會員編號", "點數", "統一編號", "異動人員",
                         "銷售日期", "銷售單號"});
  t.HistoryMemberKind = b("會員補登");
  t.HistoryBusNumKind = b("統編/發票異動");
  t.HistoryNoSale = b("尚未查詢銷售單");
  t.HistoryEmpty = b("此銷售單無異動記錄");
  t.RowsLocked =
      b("銷售資料正被其他交易鎖定(可能是未完成的兩階段交易), 資料未異動! 請通知系統管理員.");
  t.LimboNeedsAdministrator =
      b("未完成的兩階段交易須以系統管理員(SYSDBA)或資料庫擁有者帳號登入才能自動處理.");
  t.CommitInDoubt = b("連線中斷, 異動結果未確定, 請重新查詢確認!");
  t.CorrectionFailed = b("%1失敗 (%2), 資料未異動!");
  t.ReloadFailed = b("資料已異動, 但重新載入銷售單失敗 (%1), 畫面已清除, 請重新查詢!");
  t.RowChangedNotReloaded = b("此銷售單已被其他人異動, 資料未異動! 重新載入失敗 (%1), 請重新查詢.");
  // The position carries the meaning, so a step put in between would rename those after it. Index
  // 1 gives 連線, and CorrectionFailed then begins 連線失敗.
  Fill(t.Steps, {"資料異動", "連線", "開始交易", "寫入", "準備提交", "提交", "讀取"});
  t.LimboCommitted = b(" 未完成的異動已自動完成");
  t.LimboRolledBack = b(" 未完成的異動已自動取消");
  t.LimboTransactions = b(" 交易 ");
  t.LimboSale = b(" 銷售單 ");

  t.TabSheet4 = b("異動報表");
  t.Label_ReportFrom = b("異動日期");
  t.Label_ReportTo = b("至");
  t.Button_ReportRun = b("產生報表");
  t.Button_ReportExport = b("匯出");
  Fill(t.ReportTabs, {"異動明細", "會員統計", "統一編號統計"});
  Fill(t.ReportCorrectionTitles, {"異動日期", "銷售日期", "機號", "銷售單號", "異動項目",
                                  "會員編號", "會員姓名", "統一編號", "點數"});
  Fill(t.ReportMemberTitles,
       {"會員編號", "會員姓名", "銷售筆數", "點數", "異動筆數", "首次異動", "最後異動", "注意"});
  Fill(t.ReportBusNumTitles, {"統一編號", "銷售筆數"});
  t.ReportMarked = b("可疑");
  t.ReportPeriodEmpty = b("請輸入異動日期區間 (YYYY/MM/DD)!");
  t.ReportPeriodNotADate = b("異動日期錯誤, 請以 YYYY/MM/DD 輸入!");
  t.ReportPeriodReversed = b("起始日期晚於結束日期!");
  // With 12 corrections, 5 members, 1 of them marked, and 3 business numbers, the counts read: 異動
  // 12 筆, 會員 5 位 (可疑 1 位), 統一編號 3 個.
  t.ReportSummary = b("%1 至 %2: 異動 %3 筆, 會員 %4 位 (可疑 %5 位), 統一編號 %6 個");
  t.ReportKeyFilter = b("只列出 %1 的異動 (Esc 顯示全部)");
  t.ReportExported = b("已匯出 %1 筆至 %2");
  t.ReportExportFailed = b("無法寫入檔案 %1: %2");
  // Qt's file dialog takes the pattern from the parentheses, so *.csv and *.xlsx must stay there
  // if the wording changes.
  Fill(t.ReportExportKinds, {"CSV 檔 (*.csv)", "Excel 活頁簿 (*.xlsx)"});

  t.TabSheet5 = b("全機台查詢");
  t.Label_SearchTerminals = b("機號範圍");
  t.Label_SearchText = b("查詢內容");
  t.Button_Search = b("查詢(F5)");
  t.Button_StopSearch = b("停止(Esc)");
  Fill(t.SearchStatusTitles, {"機碼", "位址", "狀態", "秒"});
  t.SearchWaiting = b("等待中");
  t.SearchRunning = b("查詢中");
  t.SearchFound = b("%1 筆");
  t.SearchCancelled = b("已停止");
  t.SearchConnectFailed = b("無法連接資料庫: ");
  t.SearchTimedOut = b("逾時無回應 (%1 秒): ");
  t.SearchSummary = b("%1/%2 台完成, 找到 %3 筆");
  // The number of sales found is %4 here but %3 in SearchSummary, because the terminals not
  // searched come before it.
  t.SearchStoppedSummary = b("已停止: %1/%2 台完成, %3 台未查詢, 找到 %4 筆");
  t.SearchSelectionBad = b("機號範圍錯誤: \"%1\" 不是機號或範圍 (例: 0001-0020 或 0001,0003)");
  t.SearchSelectionReversed = b("機號範圍錯誤: \"%1\" 的結束機號小於起始機號 (例: 0001-0020)");
  t.SearchTerminalDetail = b("機碼 %1 %2: %3");
  t.SearchTerminalsUnread = b("無法讀取機台資料: ");

  t.BatchCard = b("會員卡號");
  t.BatchButton = b("會員補登 (%1 筆)");
  t.BatchStop = b("停止補登");
  t.BatchOutcomeTitle = b("補登結果");
  t.BatchWaiting = b("等待中");
  t.BatchRunning = b("補登中");
  t.BatchWritten = b("完成");
  t.BatchSkipped = b("已有會員 (略過)");
  t.BatchRefused = b("已被異動");
  t.BatchInDoubt = b("未確定: ");
  t.BatchFailed = b("失敗: ");
  t.BatchNotRun = b("未執行 (已停止)");
  t.BatchAskOverwrite = b("%1 筆已有會員, 是否覆蓋?");
  t.BatchProgress = b("補登中 %1/%2");
  t.BatchSummary = b("完成 %1 筆, 略過 %2 筆, 失敗 %3 筆");
  // This text and the two after it open with their own punctuation because they continue
  // BatchSummary: 失敗 0 筆 followed by 2 sales not run gives 失敗 0 筆, 未執行 2 筆 (已停止).
  t.BatchSummaryInDoubt = b(", 未確定 %1 筆 (請重新查詢確認)");
  t.BatchSummaryNotRun = b(", 未執行 %1 筆 (已停止)");
  t.BatchSkippedList = b("; 略過: %1");
  t.BatchMemberUnread = b("無法讀取會員資料, 資料未異動: ");
  return t;
}

}  // namespace

// Concurrent first callers wait until Make has finished; if it throws, the next call tries again.
const WindowTexts& Texts() {
  static const WindowTexts texts = Make();
  return texts;
}

}  // namespace app
