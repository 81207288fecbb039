// What a dialog's toolkit side hands back to the dialog: the handlers of its
// window, and the queue of writes made from other threads. CDialogBase
// implements it, so the backend needs the dialog's interface only.
#pragma once

#include "base/WinDefs.h"

#include <cstdint>
#include <functional>

class CDialogEvents
{
public:
    virtual bool InitDialog() = 0;
    virtual void Command(unsigned nCode, int nId) = 0;
    virtual void Timer(uintptr_t nIDEvent) = 0;
    virtual void Activate(unsigned nState, bool bMinimized) = 0;
    virtual void DialogFocused() = 0;
    virtual void Paint() = 0;
    virtual HICON QueryDragIcon() = 0;
    virtual void Ok() = 0;
    virtual void Cancel() = 0;
    virtual void Destroy() = 0;
    virtual void OpenQueue(std::function<void()> wake) = 0;
    virtual void CloseQueue() = 0;
    virtual void DrainQueue() = 0;

protected:
    ~CDialogEvents() = default;
};
