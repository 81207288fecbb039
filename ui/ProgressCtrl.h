// A progress bar addressed by its control identifier through g_pMainDlg.
#pragma once

#include "ui/WindowServices.h"

class CProgressCtrl
{
public:
    CProgressCtrl() = default;
    explicit CProgressCtrl(int nId) : m_nId(nId) {}

    void Attach(int nId) { m_nId = nId; }
    int GetDlgCtrlID() const { return m_nId; }

    intptr_t SendMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam) const
    {
        return (g_pMainDlg && m_nId) ? g_pMainDlg->SendDlgItemMessage(m_nId, nMsg, wParam, lParam) : 0;
    }
    void SetRange(int nLow, int nHigh) const { SendMessage(PBM_SETRANGE, 0, MakeRange(nLow, nHigh)); }
    void SetPos(int nPos) const { SendMessage(PBM_SETPOS, static_cast<uintptr_t>(nPos), 0); }

private:
    int m_nId = 0;
};
