// A progress bar message of CWindowServices::SendDlgItemMessage as values:
// the one decoding of what CProgressCtrl encodes, for every window that
// shows or keeps the bar (the Qt window, the console, the tests' recorder).
#pragma once

#include "ui/WindowServices.h"

#include <cstdint>

struct CProgressMessage
{
    enum EKind { None, Range, Pos } eKind = None;
    int nLow = 0;       // Range
    int nHigh = 0;      // Range
    int nPos = 0;       // Pos

    // None for a message that is not one of the progress bar's.
    static CProgressMessage Decode(unsigned nMsg, uintptr_t wParam, intptr_t lParam)
    {
        if (nMsg == PBM_SETRANGE)
            return {Range, static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF), 0};
        if (nMsg == PBM_SETPOS)
            return {Pos, 0, 0, static_cast<int>(wParam)};
        return {};
    }
};
