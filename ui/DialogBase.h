// The window toolkit layer the main window is written against: a modal
// dialog built from a template of res/, its controls addressed by identifier,
// message boxes, a timer, icons, and handlers dispatched as virtual functions
// and through a command map. No toolkit type appears here; the toolkit sits
// behind CDialogBackend (Qt: ui/QtDialogBackend.*).
//
// Threads: the dialog belongs to the thread that constructed it (the window's
// thread). The CWindowServices writes may come from any thread: made on the
// window's thread they apply at once, made elsewhere they are queued and
// applied on the window's thread in the order made; without a window they do
// nothing. Every other operation is for the window's thread only.
#pragma once

#include "ui/DialogEvents.h"
#include "ui/UiCallQueue.h"
#include "base/WinDefs.h"
#include "ui/WindowServices.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

class CDialogBase;
class CDialogBackend;
struct CDialogTemplate;

// A control of a dialog, as GetDlgItem gives it.
class CDlgItem
{
public:
    CDlgItem(CDialogBase* pDlg, int nId) : m_pDlg(pDlg), m_nId(nId) {}

    explicit operator bool() const;     // the control exists
    int GetDlgCtrlID() const { return m_nId; }
    // Returns true when the control was disabled before.
    bool EnableWindow(bool bEnable = true);
    bool IsWindowEnabled() const;
    void SetFocus();

private:
    CDialogBase* m_pDlg;
    int m_nId;
};

// The data exchange of a dialog: only controls are bound here.
struct CDataExchange
{
    CDialogBase* m_pDlgWnd;
    bool m_bSaveAndValidate;
};


// Command map: a notification from a control to a handler without arguments.
using CommandHandler = void (CDialogBase::*)();

struct CCommandEntry
{
    unsigned nCode;
    int nId;
    CommandHandler pfnHandler;
};

#define ON_BN_CLICKED(id, memberFxn) CCommandEntry{BN_CLICKED, (id), static_cast<CommandHandler>(memberFxn)}
#define ON_CBN_SELCHANGE(id, memberFxn) CCommandEntry{CBN_SELCHANGE, (id), static_cast<CommandHandler>(memberFxn)}
// The list of a combo box is about to open: its items may still change.
#define ON_CBN_DROPDOWN(id, memberFxn) CCommandEntry{CBN_DROPDOWN, (id), static_cast<CommandHandler>(memberFxn)}

class CDialogBase : public CWindowServices, private CDialogEvents
{
public:
    explicit CDialogBase(unsigned nIDTemplate);
    ~CDialogBase() override;
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // Builds the window, runs OnInitDialog, shows it centred and returns the
    // result given to EndDialog once it has closed (OnDestroy has run, the
    // window is gone). -1 when the template is missing or no toolkit runs.
    intptr_t DoModal();
    void EndDialog(int nResult);
    bool HasWindow() const;

    // CWindowServices: any thread (see above).
    void SetDlgItemText(int nId, const char* pszText) override;
    void SetDlgItemInt(int nId, int nValue, bool bSigned = true) override;
    intptr_t SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam) override;
    void EnableDlgItem(int nId, bool bEnable) override;
    void FocusDlgItem(int nId) override;
    void MessageBeep(unsigned nType) override;
    void SetDlgItemTip(int nId, const char* pszText) override;

    // Window's thread only.
    std::string GetDlgItemText(int nId) const;
    std::string GetDlgItemTip(int nId) const;
    CDlgItem GetDlgItem(int nId) { return CDlgItem(this, nId); }
    unsigned IsDlgButtonChecked(int nId) const;
    void CheckDlgButton(int nId, unsigned nCheck);
    // One timer message a second per nElapse = 1000 to OnTimer(nIDEvent) until killed.
    uintptr_t SetTimer(uintptr_t nIDEvent, unsigned nElapse, void* lpfnTimer = nullptr);
    bool KillTimer(uintptr_t nIDEvent);
    HICON SetIcon(HICON hIcon, bool bBigIcon);
    bool IsIconic() const;
    // While painting: draws the icon centred in the client area.
    void DrawIconCentred(HICON hIcon);
    // See CDialogBackend::SetItemLook, GetOrigin and SetOrigin.
    void SetDlgItemLook(int nId, int nPointSize, COLORREF clrText);
    bool GetWindowOrigin(int& x, int& y) const;
    void SetWindowOrigin(int x, int y);

    // The toolkit side of this dialog while its window exists, else null.
    CDialogBackend* GetBackend() const { return m_pBackend.get(); }
    // What the toolkit side calls back.
    CDialogEvents& Events() { return *this; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Return true to let the toolkit place the focus on the first tab stop.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnTimer(uintptr_t nIDEvent);
    // nState: WA_INACTIVE, WA_ACTIVE (keyboard or programmatic) or WA_CLICKACTIVE (mouse).
    virtual void OnActivate(unsigned nState, CDialogBase* pWndOther, bool bMinimized);
    virtual void OnSetFocus(CDialogBase* pOldWnd);
    virtual void OnPaint();
    // The picture shown while the minimised window is dragged (where the toolkit asks).
    virtual HICON OnQueryDragIcon();
    virtual void OnDestroy();
    virtual std::span<const CCommandEntry> GetCommandMap() const;
    // A notification no entry of the command map takes (controls made by number).
    virtual void OnItemCommand(unsigned nCode, int nId);
    // The template the window is built from; a dialog may make its own.
    virtual const CDialogTemplate* GetTemplate() const;

    bool UpdateData(bool bSaveAndValidate = true);

private:
    bool InitDialog() override { return OnInitDialog(); }
    void Command(unsigned nCode, int nId) override { OnCommand(nCode, nId); }
    void Timer(uintptr_t nIDEvent) override { OnTimer(nIDEvent); }
    void Activate(unsigned nState, bool bMinimized) override { OnActivate(nState, nullptr, bMinimized); }
    void DialogFocused() override { OnSetFocus(nullptr); }
    void Paint() override { OnPaint(); }
    HICON QueryDragIcon() override { return OnQueryDragIcon(); }
    void Ok() override { OnOK(); }
    void Cancel() override { OnCancel(); }
    void Destroy() override { OnDestroy(); }
    void OpenQueue(std::function<void()> wake) override { m_queue.Open(std::move(wake)); }
    void CloseQueue() override { m_queue.Close(); }
    void DrainQueue() override { m_queue.Drain(); }

    bool OnWindowThread() const { return std::this_thread::get_id() == m_owner; }
    void Dispatch(CUiCallQueue::Call call);
    void OnCommand(unsigned nCode, int nId);

    unsigned m_nIDTemplate;
    std::thread::id m_owner;
    CUiCallQueue m_queue;
    std::unique_ptr<CDialogBackend> m_pBackend;
    HICON m_hIcon[2] = {nullptr, nullptr};
};

// The icon resource nIDResource of the executable (IDR_MAINFRAME).
HICON AfxLoadIcon(unsigned nIDResource);

// A message box over the active dialog, captioned with the executable's name
// without extension. MB_OK alone shows the exclamation icon.
int AfxMessageBox(const char* pszText, unsigned nType = MB_OK, unsigned nIDHelp = 0);

// The executable's file name without its extension.
std::string AfxGetAppName();
