// The toolkit side of one dialog window: builds the controls of its template,
// runs the modal loop and carries the operations of CDialogBase to the real
// controls. One implementation per toolkit; CreateDialogBackend picks it.
// Every member runs on the window's thread.
#pragma once

#include "base/WinDefs.h"
#include "ui/DialogEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDialogBase;
struct CDialogTemplate;

class CDialogBackend
{
public:
    explicit CDialogBackend(CDialogEvents& dlg) : m_dlg(dlg) {}
    virtual ~CDialogBackend() = default;
    CDialogBackend(const CDialogBackend&) = delete;
    CDialogBackend& operator=(const CDialogBackend&) = delete;

    // Builds the window, initialises it, shows it and loops until EndModal;
    // OnDestroy has run and the controls are gone when it returns.
    virtual intptr_t RunModal() = 0;
    virtual void EndModal(int nResult) = 0;

    virtual bool HasItem(int nId) const = 0;
    virtual void SetItemText(int nId, const std::string& strText) = 0;
    virtual std::string GetItemText(int nId) const = 0;
    // The note shown when the pointer rests on the control; "" for none.
    virtual void SetItemTip(int nId, const std::string& strTip) = 0;
    virtual std::string GetItemTip(int nId) const = 0;
    virtual intptr_t SendItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam) = 0;
    // Returns true when the control was disabled before.
    virtual bool EnableItem(int nId, bool bEnable) = 0;
    virtual bool IsItemEnabled(int nId) const = 0;
    virtual void FocusItem(int nId) = 0;
    virtual unsigned GetCheck(int nId) const = 0;
    virtual void SetCheck(int nId, unsigned nCheck) = 0;
    virtual bool StartTimer(uintptr_t nIDEvent, unsigned nElapse) = 0;
    virtual bool StopTimer(uintptr_t nIDEvent) = 0;
    virtual void SetIcon(HICON hIcon, bool bBigIcon) = 0;
    virtual bool IsIconic() const = 0;
    virtual void DrawIconCentred(HICON hIcon) = 0;
    virtual void Beep() = 0;
    // A result read from a step away: the control's text at nPointSize
    // (0: the dialog's), bold, in clrText (CLR_DEFAULT: the system's).
    virtual void SetItemLook(int /*nId*/, int /*nPointSize*/, COLORREF /*clrText*/) {}
    // The window's top left corner on the screen; a window placed so opens
    // there instead of centred.
    virtual bool GetOrigin(int& /*x*/, int& /*y*/) const { return false; }
    virtual void SetOrigin(int /*x*/, int /*y*/) {}

protected:
    // Into the dialog: the handlers, and the queue of writes from other threads.
    bool InitDialog() { return m_dlg.InitDialog(); }
    void Command(unsigned nCode, int nId) { m_dlg.Command(nCode, nId); }
    void Timer(uintptr_t nIDEvent) { m_dlg.Timer(nIDEvent); }
    void Activate(unsigned nState, bool bMinimized) { m_dlg.Activate(nState, bMinimized); }
    void DialogFocused() { m_dlg.DialogFocused(); }
    void Paint() { m_dlg.Paint(); }
    HICON QueryDragIcon() { return m_dlg.QueryDragIcon(); }
    void Ok() { m_dlg.Ok(); }
    void Cancel() { m_dlg.Cancel(); }
    void Destroy() { m_dlg.Destroy(); }
    void OpenQueue(std::function<void()> wake) { m_dlg.OpenQueue(std::move(wake)); }
    void CloseQueue() { m_dlg.CloseQueue(); }
    void DrainQueue() { m_dlg.DrainQueue(); }

    CDialogEvents& m_dlg;
};

// The backend of the toolkit this program was built with; null when no
// toolkit application is running.
std::unique_ptr<CDialogBackend> CreateDialogBackend(CDialogBase& dlg, const CDialogTemplate& tmpl);
