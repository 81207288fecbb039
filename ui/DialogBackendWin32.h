// The Win32 backend of the toolkit layer: the system's dialog manager runs
// the dialog from an in-memory template, its modal loop and its keyboard
// interface (Tab, Enter for the default button, Escape); the dialog
// procedure carries the messages to the dialog's handlers, and a posted
// message brings the writes of other threads to the window's thread.
#pragma once

#include "ui/DialogBackend.h"
#include "ui/DialogBase.h"
#include "base/SystemHeadersWin32.h"

#include <map>

class CWin32DialogBackend : public CDialogBackend
{
public:
    CWin32DialogBackend(CDialogBase& dlg, const CDialogTemplate& tmpl);
    ~CWin32DialogBackend() override;

    intptr_t RunModal() override;
    void EndModal(int nResult) override;

    bool HasItem(int nId) const override;
    void SetItemText(int nId, const std::string& strText) override;
    std::string GetItemText(int nId) const override;
    void SetItemTip(int nId, const std::string& strTip) override;
    std::string GetItemTip(int nId) const override;
    intptr_t SendItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
    bool EnableItem(int nId, bool bEnable) override;
    bool IsItemEnabled(int nId) const override;
    void FocusItem(int nId) override;
    unsigned GetCheck(int nId) const override;
    void SetCheck(int nId, unsigned nCheck) override;
    bool StartTimer(uintptr_t nIDEvent, unsigned nElapse) override;
    bool StopTimer(uintptr_t nIDEvent) override;
    void SetIcon(HICON hIcon, bool bBigIcon) override;
    bool IsIconic() const override;
    void DrawIconCentred(HICON hIcon) override;
    void Beep() override;
    void SetItemLook(int nId, int nPointSize, COLORREF clrText) override;
    bool GetOrigin(int& x, int& y) const override;
    void SetOrigin(int x, int y) override;

    HWND Window() const { return m_hWnd; }
    static CWin32DialogBackend* Of(const CDialogBase& dlg);
    // The window of the innermost dialog in its modal loop, else null.
    static HWND ActiveModalWindow();

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam);
    INT_PTR OnInitDialogMessage();
    void OnCommandMessage(int nId, unsigned nCode);
    void FitDroppedWidth(HWND hCombo);
    INT_PTR OnPaintMessage();
    void ApplyInitData();
    void CentreOnScreen();
    HWND Item(int nId) const;
    INT_PTR OnColourStatic(HDC hDC, HWND hItem);
    void DeleteFonts();

    const CDialogTemplate& m_template;
    HWND m_hWnd = nullptr;
    HWND m_hTips = nullptr;     // the tooltip window, made with the first note
    std::map<int, std::string> m_tips;
    bool m_bPainted = false;    // the dialog painted the client area itself
    bool m_bPlaced = false;     // SetOrigin chose where the window opens
    std::map<int, COLORREF> m_colours;  // statics drawn in a colour of their own
    std::map<int, HFONT> m_fonts;       // and in a font of their own, owned here
};
