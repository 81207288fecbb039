#include "TimedWindow.h"

#include <chrono>

template <typename F>
auto CTimedWindow::Timed(F f)
{
    auto start = std::chrono::steady_clock::now();
    struct CStop
    {
        COperationTime& time;
        std::chrono::steady_clock::time_point start;
        ~CStop()
        {
            auto spent = std::chrono::steady_clock::now() - start;
            time.Add(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
        }
    } stop{m_calls, start};
    return f();
}

void CTimedWindow::SetDlgItemText(int nId, const char* pszText)
{
    Timed([&] { m_inner.SetDlgItemText(nId, pszText); });
}

void CTimedWindow::SetDlgItemInt(int nId, int nValue, bool bSigned)
{
    Timed([&] { m_inner.SetDlgItemInt(nId, nValue, bSigned); });
}

intptr_t CTimedWindow::SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam)
{
    return Timed([&] { return m_inner.SendDlgItemMessage(nId, nMsg, wParam, lParam); });
}

void CTimedWindow::EnableDlgItem(int nId, bool bEnable)
{
    Timed([&] { m_inner.EnableDlgItem(nId, bEnable); });
}

void CTimedWindow::FocusDlgItem(int nId)
{
    Timed([&] { m_inner.FocusDlgItem(nId); });
}

void CTimedWindow::MessageBeep(unsigned nType)
{
    Timed([&] { m_inner.MessageBeep(nType); });
}
