#include "job/JobView.h"

#include <cstdio>

namespace {

constexpr uint32_t BEEP_GAP_MS = 100;

}  // namespace

CRunView& CJobView::View() const
{
    m_host.CheckAbort();
    return *m_pView;
}

void CJobView::ShowStatus(const std::string& strText)
{
    View().ShowStatus(strText);
}

void CJobView::ShowReason(const std::string& strReason)
{
    CRunView& view = View();
    m_bReasonShown = !strReason.empty();
    view.ShowReason(strReason);
}

void CJobView::ClearReason()
{
    if (m_bReasonShown)
        ShowReason("");
}

void CJobView::ShowImageSize(const std::string& strText)
{
    View().ShowImageSize(strText);
}

void CJobView::ShowImageCode(const std::string& strText)
{
    View().ShowImageCode(strText);
}

void CJobView::ShowChip(const CChipFacts& chip)
{
    View().ShowChip(chip);
}

void CJobView::ShowCount(int nCount)
{
    View().ShowCount(nCount);
}

void CJobView::ShowElapsedSeconds(int nSeconds)
{
    View().ShowElapsedSeconds(nSeconds);
}

void CJobView::ShowFinalTime(uint32_t nMillis)
{
    char szTime[32];
    std::snprintf(szTime, sizeof szTime, "%u.%03u", nMillis / 1000, nMillis % 1000);
    View().ShowFinalTime(szTime);
}

void CJobView::StartProgress()
{
    View().StartProgress();
}

void CJobView::ShowProgress(uint32_t nPercent)
{
    View().ShowProgress(static_cast<int>(nPercent));
}

void CJobView::ShowIdle()
{
    View().ShowIdle();
}

void CJobView::FocusDownload()
{
    View().FocusDownload();
}

void CJobView::BeepOnce()
{
    View().Beep();
}

void CJobView::BeepThrice()
{
    BeepOnce();
    m_host.Wait(BEEP_GAP_MS);
    BeepOnce();
    m_host.Wait(BEEP_GAP_MS);
    BeepOnce();
}

void CJobView::ReportFailure(CDownloadOutcome& outcome, const std::string& strText, const std::string& strReason)
{
    outcome.strText = strText;
    outcome.strReason = strReason;
    ShowStatus(strText);
    if (strReason.empty())
        ClearReason();
    else
        ShowReason(strReason);
    BeepThrice();
}
