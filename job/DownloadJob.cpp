#include "job/DownloadJob.h"

#include "res/Resource.h"

std::atomic<int32_t> g_nDownloadCount{0};

CDownloadJob::CDownloadJob() : m_pLink(&m_port) {}

CDownloadJob::~CDownloadJob()
{
    // The run must be over before anything it uses goes away.
    Stop();
    m_port.Close();
}

void CDownloadJob::LinkToMainWindow(const CProgressCtrl* pProgress)
{
    m_pProgress = pProgress;
    m_nStatusId = IDC_STATUS;
    m_nSizeId = IDC_SIZE;
    m_nCountId = IDC_COUNT;
    m_nElapsedId = IDC_ELAPSED;
    m_nCodeId = IDC_CODE;
}

int CDownloadJob::RequestDownload(CDownloadRequest request)
{
    // The run reads the request: it changes only while no run is under way.
    if (m_bBusy.load())
        return 0;
    m_request = std::move(request);
    return Trigger(0);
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

void CDownloadJob::ReportFailure(const char* pszText, const std::string& strReason)
{
    m_run.strText = pszText;
    m_run.strReason = strReason;
    ShowText(m_nStatusId, pszText);
    if (strReason.empty())
        ClearTip();
    else
        ShowStatusTip(strReason);
    BeepThrice();
}

void CDownloadJob::BeepOnce()
{
    ThrowIfAborted();
    if (CWindowServices* pWindow = Window())
        pWindow->MessageBeep(MB_SIMPLEBEEP);
}

void CDownloadJob::BeepThrice()
{
    BeepOnce();
    Pause(100);
    BeepOnce();
    Pause(100);
    BeepOnce();
}

void CDownloadJob::OnAbort()
{
    // Wakes a read or write the run is blocked in.
    Link().Abort();
}

void CDownloadJob::ShowText(int nId, const char* pszText)
{
    ThrowIfAborted();
    if (CWindowServices* pWindow = Window())
        pWindow->SetDlgItemText(nId, pszText);
}

void CDownloadJob::ShowStatusTip(const std::string& strTip)
{
    ThrowIfAborted();
    m_bTipShown = !strTip.empty();
    // Beside the status it explains: a job with a window of its own (a gang's port) too.
    if (CWindowServices* pWindow = Window())
        pWindow->SetDlgItemTip(m_nStatusId, strTip.c_str());
}

void CDownloadJob::ClearTip()
{
    if (m_bTipShown)
        ShowStatusTip("");
}

void CDownloadJob::ShowInt(int nId, int nValue)
{
    ThrowIfAborted();
    if (CWindowServices* pWindow = Window())
        pWindow->SetDlgItemInt(nId, nValue, true);
}

void CDownloadJob::ShowElapsedSeconds()
{
    ShowInt(m_nElapsedId, static_cast<int>(m_stopwatch.ElapsedSeconds()));
}

void CDownloadJob::SetProgressRange()
{
    ThrowIfAborted();
    SendToProgress(PBM_SETRANGE, 0, MakeRange(0, 100));
}

void CDownloadJob::SetProgressPos(uint32_t nPercent)
{
    ThrowIfAborted();
    SendToProgress(PBM_SETPOS, nPercent, 0);
}

void CDownloadJob::EnableDownloadButton()
{
    ThrowIfAborted();
    if (CWindowServices* pWindow = Window())
        pWindow->EnableDlgItem(IDC_DOWNLOAD, true);
}

void CDownloadJob::FocusDownloadButton()
{
    ThrowIfAborted();
    if (CWindowServices* pWindow = Window())
        pWindow->FocusDlgItem(IDC_DOWNLOAD);
}

// The bar is addressed by its identifier through this job's window.
void CDownloadJob::SendToProgress(unsigned nMsg, uintptr_t wParam, intptr_t lParam)
{
    CWindowServices* pWindow = Window();
    if (pWindow && m_pProgress && m_pProgress->GetDlgCtrlID())
        pWindow->SendDlgItemMessage(m_pProgress->GetDlgCtrlID(), nMsg, wParam, lParam);
}
