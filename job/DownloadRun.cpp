#include "job/DownloadJob.h"

#include "app/ProfileStore.h"

#include <cstdio>

namespace {

constexpr uint32_t RUN_BAUD = 115200;

} // namespace

void CDownloadJob::DoJob()
{
    m_run = CDownloadOutcome{};
    m_bJustUnprotected = false;
    try {
        RunDownload();
    } catch (...) {
        // An aborted or broken run still leaves the port closed.
        Link().Close();
        PublishOutcome();
        throw;
    }
    PublishOutcome();
}

void CDownloadJob::PublishOutcome()
{
    m_run.nMillis = m_stopwatch.ElapsedMilliseconds();
    std::lock_guard lock(m_outcomeMutex);
    m_outcome = m_run;
}

void CDownloadJob::RunDownload()
{
    m_stopwatch.Reset();
    ClearTip();
    ShowInt(m_nElapsedId, 0);
    SetProgressPos(0);

    if (!Link().Open(m_request.strPort.c_str(), RUN_BAUD)) {
        const CPortError error = Link().LastOpenError();
        Link().Close();
        m_run.ePortError = error.eKind;
        ReportFailure("포트를 열 수 없습니다!", DescribePortError(error));
        EnableAndFocusDownloadButton();
        return;
    }
    if (m_request.bUnlock) {
        if (!Unprotect()) {
            Link().Close();
            EnableAndFocusDownloadButton();
            return;
        }
        ShowText(m_nStatusId, "프로텍션 해제 완료");
    }
    if (m_image.Size() == 0) {
        Link().Close();
        ReportFailure("데이터가 없습니다!");
        EnableAndFocusDownloadButton();
        return;
    }

    if (Program())
        CountSuccess();
    else
        SetProgressPos(0);

    EnableAndFocusDownloadButton();
    Link().Close();
    ShowFinalTime();
    FocusDownloadButton();
}

void CDownloadJob::CountSuccess()
{
    const int32_t nCount = g_nDownloadCount.fetch_add(1) + 1;
    if (g_pProfile)
        g_pProfile->WriteProfileInt("setup", "count", nCount);
    ShowInt(m_nCountId, nCount);
    m_run.bSuccess = true;
    m_run.strText = m_request.bProtect ? "다운로드,프로텍션 완료!" : "다운로드 완료!";
    ShowText(m_nStatusId, m_run.strText.c_str());
    BeepOnce();
}

void CDownloadJob::ShowFinalTime()
{
    const uint32_t nMillis = m_stopwatch.ElapsedMilliseconds();
    char szTime[32];
    std::snprintf(szTime, sizeof szTime, "%u.%03u", nMillis / 1000, nMillis % 1000);
    ShowText(m_nElapsedId, szTime);
}

void CDownloadJob::EnableAndFocusDownloadButton()
{
    EnableDownloadButton();
    FocusDownloadButton();
}
