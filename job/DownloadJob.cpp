#include "job/DownloadJob.h"

#include "job/DownloadRun.h"
#include "job/DownloadRows.h"

#include <chrono>

CDownloadJob::CDownloadJob() : m_pLink(&m_port) {}

CDownloadJob::~CDownloadJob()
{
    // The run must be over before anything it uses goes away.
    Stop();
    m_port.Close();
}

int CDownloadJob::RequestDownload(CDownloadRequest request)
{
    // The run reads the request: it changes only while no run is under way.
    if (m_bBusy.load())
        return 0;
    m_request = std::move(request);
    return Trigger();
}

CDownloadOutcome CDownloadJob::Outcome() const
{
    std::lock_guard lock(m_outcomeMutex);
    return m_outcome;
}

void CDownloadJob::Interrupt()
{
    m_bInterruptAsked = true;
    RequestAbort();
}

bool CDownloadJob::LoadImage(const std::string& strPath, bool bReport, bool bCode)
{
    return m_loader.Load(strPath, m_view, bReport, bCode);
}

void CDownloadJob::RecordRefusal(CDownloadRequest request)
{
    if (!m_pRecord || m_bBusy.load())
        return;
    m_request = std::move(request);
    CDownloadOutcome outcome;
    outcome.bRefused = true;
    outcome.strText = m_loader.RefusalText();
    outcome.strReason = m_loader.Refusal();
    KeepDownloadRow(m_pRecord, m_request, m_loader.Image(), outcome, SystemCalendarTime());
    if (!outcome.strRecordError.empty())
        m_view.ShowStatus(outcome.strText);
    Publish(outcome);
}

void CDownloadJob::DoJob()
{
    CDownloadRun run(Parts(), m_loader.Image(), m_request);
    try {
        run.Execute();
    } catch (...) {
        Publish(run.Outcome());
        throw;
    }
    Publish(run.Outcome());
}

void CDownloadJob::OnAbort()
{
    // Wakes a read or write the run is blocked in.
    Link().Abort();
}

CRunParts CDownloadJob::Parts()
{
    return {Link(), m_view, *this, ProtocolClock(), m_wait, m_stopwatch, *m_pCounter, m_pRecord};
}

CMillisClock CDownloadJob::ProtocolClock()
{
    if (m_protocolClock)
        return m_protocolClock;
    return [this] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock().Now()).count());
    };
}

void CDownloadJob::Publish(const CDownloadOutcome& outcome)
{
    std::lock_guard lock(m_outcomeMutex);
    m_outcome = outcome;
}
