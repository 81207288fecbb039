#include "job/DownloadJob.h"

#include "app/ProfileStore.h"

#include <cstdio>

namespace {

constexpr uint32_t RUN_BAUD = 115200;

} // namespace

void CDownloadJob::DoJob()
{
    try {
        RunDownload();
    } catch (...) {
        // An aborted or broken run still leaves the port closed.
        Link().Close();
        throw;
    }
}

void CDownloadJob::RunDownload()
{
    m_stopwatch.Reset();
    ShowInt(m_nElapsedId, 0);
    SetProgressPos(0);

    if (!Link().Open(m_strPort.c_str(), RUN_BAUD)) {
        Link().Close();
        ReportFailure("포트를 열 수 없습니다!");
        EnableAndFocusDownloadButton();
        return;
    }
    if (m_bUnlock) {
        if (!Unprotect()) {
            Link().Close();
            EnableAndFocusDownloadButton();
            return;
        }
        ShowText(m_nStatusId, "프로텍션 해제 완료");
    }
    if (m_nImageLen == 0) {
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
    ShowText(m_nStatusId, m_bProtect ? "다운로드,프로텍션 완료!" : "다운로드 완료!");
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
