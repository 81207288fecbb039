#include "job/DownloadJob.h"

#include "app/ProfileStore.h"
#include "link/AdapterLatency.h"
#include "job/SessionBudget.h"

#include <cstdio>

void CDownloadJob::DoJob()
{
    m_run = CDownloadOutcome{};
    m_bJustUnprotected = false;
    m_startedAt = SystemCalendarTime();
    try {
        RunDownload();
    } catch (...) {
        // An aborted or broken run still leaves the port closed, and is recorded.
        Link().Close();
        if (m_run.strText.empty())
            m_run.strText = "다운로드 중단!";
        EndRun();
        throw;
    }
    EndRun();
}

// The row is kept before whoever waits for the run learns that it ended.
void CDownloadJob::EndRun()
{
    m_run.nMillis = m_stopwatch.ElapsedMilliseconds();
    RecordRun();
    PublishOutcome();
}

void CDownloadJob::PublishOutcome()
{
    std::lock_guard lock(m_outcomeMutex);
    m_outcome = m_run;
}

void CDownloadJob::RunDownload()
{
    m_stopwatch.Reset();
    ClearTip();
    // The budget at the slowest rate the run may end up at.
    const uint32_t nBudgetBaud = m_request.nBaud == AUTO_BAUD ? DEFAULT_BAUD : m_request.nBaud;
    m_nDeadline = ProtocolClock()() + SessionBudgetMs(m_image.Size(), nBudgetBaud, m_request.bVerify, m_request.bUnlock);
    ShowInt(m_nElapsedId, 0);
    SetProgressPos(0);

    if (!Link().Open(m_request.strPort.c_str(), FirstBaud())) {
        const CPortError error = Link().LastOpenError();
        Link().Close();
        m_run.ePortError = error.eKind;
        ReportFailure("포트를 열 수 없습니다!", DescribePortError(error));
        EnableAndFocusDownloadButton();
        return;
    }
    m_run.nBaud = FirstBaud();
    NoteSlowAdapter();
    if (!EnterBootloader()) {
        Link().Close();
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
        m_run.bRefused = !m_request.bUnlock;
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

void CDownloadJob::NoteSlowAdapter()
{
    const std::optional<uint32_t> latencyMs = Link().AdapterLatencyMs();
    if (latencyMs && *latencyMs > QUICK_ADAPTER_MAX_MS)
        ShowStatusTip(SlowAdapterNote(*latencyMs, m_request.strPort));
}

// Before the first byte, so that Unprotect's sync and Program's find the
// bootloader. BOOT0 stays high afterwards: the chip restarts into the
// bootloader again after Readout Unprotect.
bool CDownloadJob::EnterBootloader()
{
    if (RunLineSteps(m_request.bootLines.EnterSteps()))
        return true;
    ReportFailure("DTR/RTS 신호를 바꿀 수 없습니다!");
    return false;
}

bool CDownloadJob::RunLineSteps(const CLineSteps& steps)
{
    for (const CLineStep& step : steps) {
        if (!step.bWait && !Link().SetLine(step.eLine, step.bAsserted))
            return false;
        if (step.bWait && m_wait)
            m_wait(step.nMillis);
        else if (step.bWait)
            Pause(step.nMillis);
    }
    return true;
}

// The count shown is the one stored (other programs may count in the same
// file); a store that fails leaves it as it was, and the text says so.
void CDownloadJob::CountSuccess()
{
    m_run.bSuccess = true;
    m_run.strText = m_request.bProtect ? "다운로드,프로텍션 완료!" : "다운로드 완료!";
    if (!g_pProfile) {
        g_nDownloadCount.fetch_add(1);
    } else if (const std::optional<int> stored = g_pProfile->IncrementProfileInt("setup", "count", 1)) {
        // Several jobs of one process (a gang run) store at once: the count never goes back.
        int32_t nShown = g_nDownloadCount.load();
        while (nShown < *stored && !g_nDownloadCount.compare_exchange_weak(nShown, *stored)) {
        }
    } else {
        m_run.bCountLost = true;
        m_run.strText += " 갯수 저장 실패!";
    }
    ShowInt(m_nCountId, g_nDownloadCount.load());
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
