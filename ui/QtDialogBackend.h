// The Qt backend of the toolkit layer: the dialog's window and controls made
// from its template, the modal loop, message boxes, timers and the wake-up
// that brings queued writes from other threads to the window's thread.
#pragma once

#include "ui/DialogBackend.h"
#include "ui/DialogBase.h"

#include <map>
#include <memory>
#include <vector>

class QDialog;
class QSocketNotifier;
class QTimer;
class QWidget;
class CQtActivationFilter;
class CQtDialogWindow;
struct CDlgItemTemplate;

class CQtDialogBackend : public CDialogBackend
{
public:
    CQtDialogBackend(CDialogBase& dlg, const CDialogTemplate& tmpl);
    ~CQtDialogBackend() override;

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

    // The window and its controls while they exist (tests, screenshots).
    QDialog* Window() const;
    QWidget* Item(int nId) const;
    static CQtDialogBackend* Of(const CDialogBase& dlg);
    // The window of the innermost dialog in its modal loop, else null.
    static QWidget* ActiveModalWindow();

private:
    void BuildWindow();
    QWidget* CreateItem(const CDlgItemTemplate& item);
    void WidenOneLineTexts();
    void ConnectItem(const CDlgItemTemplate& item, QWidget* pWidget);
    void ApplyInitData();
    void ChainTabOrder();
    void FocusFirstTabStop();
    void CentreOnScreen();
    void OpenWakeChannel();
    void CloseWakeChannel();
    void TearDown();

    const CDialogTemplate& m_template;
    std::unique_ptr<CQtDialogWindow> m_pWindow;
    std::unique_ptr<CQtActivationFilter> m_pActivation;
    std::map<int, QWidget*> m_items;
    std::vector<QWidget*> m_tabStops;
    std::map<uintptr_t, std::unique_ptr<QTimer>> m_timers;
    int m_hWakeFd = -1;
    std::unique_ptr<QSocketNotifier> m_pWakeNotifier;
    bool m_bPlaced = false;     // SetOrigin chose where the window opens
    bool m_bEnded = false;
    int m_nResult = 0;
};
