#include "ui/DialogRunView.h"

#include "res/Resource.h"

void CDialogRunView::ShowStatus(const std::string& strText)
{
    m_window.SetDlgItemText(IDC_STATUS, strText.c_str());
}

void CDialogRunView::ShowReason(const std::string& strReason)
{
    std::lock_guard lock(m_tipMutex);
    m_strReason = strReason;
    ShowTip();
}

void CDialogRunView::ShowRowsWaiting(long long nRows)
{
    std::lock_guard lock(m_tipMutex);
    const std::string strWaiting = RowsWaitingText(nRows);
    if (strWaiting == m_strWaiting)
        return;
    m_strWaiting = strWaiting;
    ShowTip();
}

std::string CDialogRunView::RowsWaitingText(long long nRows)
{
    std::string strText = "전송 대기: ";
    strText += std::to_string(nRows);
    strText += "건";
    return strText;
}

// Under m_tipMutex, so the window gets the notes in the order they were made.
void CDialogRunView::ShowTip()
{
    const char* pszBreak = m_strReason.empty() || m_strWaiting.empty() ? "" : "\n";
    m_window.SetDlgItemTip(IDC_STATUS, (m_strReason + pszBreak + m_strWaiting).c_str());
}

void CDialogRunView::ShowImageSize(const std::string& strText)
{
    m_window.SetDlgItemText(IDC_SIZE, strText.c_str());
}

void CDialogRunView::ShowImageCode(const std::string& strText)
{
    m_window.SetDlgItemText(IDC_CODE, strText.c_str());
}

void CDialogRunView::ShowCount(int nCount)
{
    m_window.SetDlgItemInt(IDC_COUNT, nCount, true);
}

void CDialogRunView::ShowElapsedSeconds(int nSeconds)
{
    m_window.SetDlgItemInt(IDC_ELAPSED, nSeconds, true);
}

void CDialogRunView::ShowFinalTime(const std::string& strTime)
{
    m_window.SetDlgItemText(IDC_ELAPSED, strTime.c_str());
}

void CDialogRunView::StartProgress()
{
    m_window.SendDlgItemMessage(IDC_PROGRESS, PBM_SETRANGE, 0, MakeRange(0, 100));
}

void CDialogRunView::ShowProgress(int nPercent)
{
    m_window.SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, static_cast<uintptr_t>(nPercent), 0);
}

void CDialogRunView::ShowIdle()
{
    m_window.EnableDlgItem(IDC_DOWNLOAD, true);
}

void CDialogRunView::FocusDownload()
{
    m_window.FocusDlgItem(IDC_DOWNLOAD);
}

void CDialogRunView::Beep()
{
    m_window.MessageBeep(MB_SIMPLEBEEP);
}
