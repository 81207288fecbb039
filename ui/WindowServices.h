// The window services a dialog writes through: the seam between the dialog
// layer and whatever toolkit shows the window. No toolkit header here.
//
// Contract for every implementation:
//  - calls may come from the worker thread as well as the window's thread;
//  - the window shows them in the order they were made;
//  - a call never blocks in a way that can deadlock against the window's
//    thread waiting for the worker (CWorkerThread::Stop);
//  - calls made after the window is gone are harmless and do nothing.
// Texts are UTF-8.
#pragma once

#include <cstdint>

// Progress bar messages (values as the toolkit defines them).
constexpr unsigned PBM_SETRANGE = 0x401;
constexpr unsigned PBM_SETPOS = 0x402;
constexpr unsigned MB_SIMPLEBEEP = 0xFFFFFFFFu;

inline constexpr intptr_t MakeRange(int nLow, int nHigh)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(nHigh) << 16) | (static_cast<uint32_t>(nLow) & 0xFFFF));
}

class CWindowServices
{
public:
    virtual ~CWindowServices() = default;

    virtual void SetDlgItemText(int nId, const char* pszText) = 0;
    virtual void SetDlgItemInt(int nId, int nValue, bool bSigned = true) = 0;
    // PBM_SETRANGE (lParam = MakeRange) and PBM_SETPOS (wParam = percent) to a progress bar.
    virtual intptr_t SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam) = 0;
    // GetDlgItem(nId)->EnableWindow(bEnable)
    virtual void EnableDlgItem(int nId, bool bEnable) = 0;
    // GetDlgItem(nId)->SetFocus()
    virtual void FocusDlgItem(int nId) = 0;
    virtual void MessageBeep(unsigned nType) = 0;
    // The note control nId shows when pointed at (a tooltip; "" removes it):
    // why a short status text came. A window without notes ignores it.
    virtual void SetDlgItemTip(int /*nId*/, const char* /*pszText*/) {}
};
