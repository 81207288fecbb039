#include "job/DownloadRun.h"

#include "chip/SessionBudget.h"
#include "job/BaudLadder.h"
#include "job/DownloadRows.h"
#include "job/FlashProgram.h"
#include "link/AdapterLatency.h"

CDownloadRun::CDownloadRun(const CRunParts& parts, const CImageFile& image, const CDownloadRequest& request)
    : m_parts(parts), m_view(parts.view), m_image(image), m_request(request), m_startedAt(SystemCalendarTime())
{
}

void CDownloadRun::Execute()
{
    try {
        Run();
    } catch (...) {
        // An aborted or broken run still leaves the port closed, and is recorded.
        m_parts.link.Close();
        // Asked to stop: not a line error, whatever the last step said.
        m_outcome.bInterrupted = m_parts.host.Interrupted() && !m_outcome.bSuccess;
        if (m_outcome.strText.empty() || m_outcome.bInterrupted)
            m_outcome.strText = "다운로드 중단!";
        End(false);
        throw;
    }
    End(true);
}

// The row is kept before whoever waits for the run learns that it ended; a
// row not kept is said on the status line (bShow: the view still takes writes).
void CDownloadRun::End(bool bShow)
{
    m_outcome.nMillis = m_parts.stopwatch.ElapsedMilliseconds();
    KeepDownloadRow(m_parts.pRecord, m_request, m_image, m_outcome, m_startedAt);
    if (bShow && !m_outcome.strRecordError.empty())
        m_view.ShowStatus(m_outcome.strText);
}

void CDownloadRun::Run()
{
    m_parts.stopwatch.Reset();
    m_view.ClearReason();
    // The budget at the slowest rate the run may end up at.
    const uint32_t nBudgetBaud = m_request.nBaud == AUTO_BAUD ? DEFAULT_BAUD : m_request.nBaud;
    m_nDeadline =
        m_parts.clock() + SessionBudgetMs(m_image.Size(), nBudgetBaud, m_request.bVerify, m_request.bUnlock);
    m_view.ShowElapsedSeconds(0);
    m_view.ShowProgress(0);

    CFlashProgram program(m_parts, m_image, m_request, m_outcome, m_nDeadline);
    if (!OpenPort())
        return Finish(true);
    NoteSlowAdapter();
    if (!EnterBootloader())
        return Finish(true);
    if (m_request.bUnlock) {
        if (!program.Unprotect())
            return Finish(true);
        m_view.ShowStatus("프로텍션 해제 완료");
    }
    if (m_image.Size() == 0) {
        m_parts.link.Close();
        m_outcome.bRefused = !m_request.bUnlock;
        m_view.ReportFailure(m_outcome, "데이터가 없습니다!");
        m_view.ShowIdle();
        m_view.FocusDownload();
        return;
    }

    if (program.Program())
        CountSuccess();
    else
        m_view.ShowProgress(0);
    Finish(false);
}

bool CDownloadRun::OpenPort()
{
    const uint32_t nBaud = FirstBaud(m_request);
    if (m_parts.link.Open(m_request.Device().c_str(), nBaud)) {
        m_outcome.nBaud = nBaud;
        return true;
    }
    const CPortError error = m_parts.link.LastOpenError();
    m_outcome.ePortError = error.eKind;
    m_parts.link.Close();
    m_view.ReportFailure(m_outcome, "포트를 열 수 없습니다!", DescribePortError(error));
    return false;
}

// Once a run, on a port whose adapter holds answers too long: how to lower it.
void CDownloadRun::NoteSlowAdapter()
{
    const std::optional<uint32_t> latencyMs = m_parts.link.AdapterLatencyMs();
    if (latencyMs && *latencyMs > QUICK_ADAPTER_MAX_MS)
        m_view.ShowReason(SlowAdapterNote(*latencyMs, m_request.Device()));
}

// Before the first byte, so that Unprotect's sync and Program's find the
// bootloader. BOOT0 stays high afterwards: the chip restarts into the
// bootloader again after Readout Unprotect.
bool CDownloadRun::EnterBootloader()
{
    if (RunLineSteps(m_parts, m_request.bootLines.EnterSteps()))
        return true;
    m_view.ReportFailure(m_outcome, "DTR/RTS 신호를 바꿀 수 없습니다!");
    return false;
}

// The count shown is the one stored (other programs may count in the same
// file); a store that fails leaves it as it was, and the text says so.
void CDownloadRun::CountSuccess()
{
    // The last point where a stop still counts nothing.
    m_parts.host.CheckAbort();
    m_outcome.bSuccess = true;
    m_outcome.strText = m_request.bProtect ? "다운로드,프로텍션 완료!" : "다운로드 완료!";
    if (const std::optional<int> stored = m_parts.counter.Increment()) {
        m_outcome.nCount = *stored;
    } else {
        m_outcome.bCountLost = true;
        m_outcome.nCount = m_parts.counter.Current();
        m_outcome.strText += " 갯수 저장 실패!";
    }
    m_view.ShowCount(m_outcome.nCount);
    m_view.ShowStatus(m_outcome.strText);
    m_view.BeepOnce();
}

// A run that got no further than the port or the boot lines shows no time.
void CDownloadRun::Finish(bool bEarly)
{
    m_view.ShowIdle();
    m_view.FocusDownload();
    m_parts.link.Close();
    if (bEarly)
        return;
    m_view.ShowFinalTime(m_parts.stopwatch.ElapsedMilliseconds());
    m_view.FocusDownload();
}
