#include "cli/RecordReport.h"

#include <cstdio>

namespace {

// strLabel: ten columns wide.
std::string Row(const std::string& strLabel, const CRecordReport::CDay& day)
{
    char szRow[80];
    std::snprintf(szRow, sizeof szRow, " %8d %8d %8d %8d %8d\n", day.nDownloads, day.nSuccesses, day.nFailures,
                  day.nRefused, day.nInterrupted);
    return strLabel + szRow;
}

}  // namespace

std::string WaitingText(long long nRows)
{
    return "전송 대기: " + std::to_string(nRows) + "건";
}

std::string FormatRecordReport(const CRecordReport& report)
{
    // A Korean character takes two columns: the labels are padded by hand.
    std::string strText = "날짜       다운로드     성공     실패     거부     중단\n";
    CRecordReport::CDay total;
    for (const CRecordReport::CDay& day : report.days) {
        strText += Row(day.strDay, day);
        total.nDownloads += day.nDownloads;
        total.nSuccesses += day.nSuccesses;
        total.nFailures += day.nFailures;
        total.nRefused += day.nRefused;
        total.nInterrupted += day.nInterrupted;
    }
    strText += Row("합계      ", total);
    if (report.nWaiting)
        strText += WaitingText(*report.nWaiting) + "\n";
    if (report.failures.empty())
        return strText;
    strText += "\n실패 (텍스트별)\n";
    for (const auto& [strMessage, nCount] : report.failures) {
        char szCount[16];
        std::snprintf(szCount, sizeof szCount, "%8d  ", nCount);
        strText += szCount + strMessage + "\n";
    }
    return strText;
}
