// Window services that time each call of the run into another window.
#pragma once

#include "TimedLink.h"
#include "ui/WindowServices.h"

class CTimedWindow : public CWindowServices
{
public:
    explicit CTimedWindow(CWindowServices& inner) : m_inner(inner) {}

    void SetDlgItemText(int nId, const char* pszText) override;
    void SetDlgItemInt(int nId, int nValue, bool bSigned = true) override;
    intptr_t SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
    void EnableDlgItem(int nId, bool bEnable) override;
    void FocusDlgItem(int nId) override;
    void MessageBeep(unsigned nType) override;

    COperationTime m_calls;

private:
    template <typename F>
    auto Timed(F f);

    CWindowServices& m_inner;
};
