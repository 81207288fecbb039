#include "ui/DialogBase.h"

#include "res/DialogTemplate.h"
#include "ui/DialogBackend.h"

#include <string>
#include <utility>

CDlgItem::operator bool() const
{
    return m_pDlg && m_pDlg->GetBackend() && m_pDlg->GetBackend()->HasItem(m_nId);
}

bool CDlgItem::EnableWindow(bool bEnable)
{
    return *this && m_pDlg->GetBackend()->EnableItem(m_nId, bEnable);
}

bool CDlgItem::IsWindowEnabled() const
{
    return *this && m_pDlg->GetBackend()->IsItemEnabled(m_nId);
}

void CDlgItem::SetFocus()
{
    if (*this)
        m_pDlg->GetBackend()->FocusItem(m_nId);
}

CDialogBase::CDialogBase(unsigned nIDTemplate)
    : m_nIDTemplate(nIDTemplate), m_owner(std::this_thread::get_id())
{
}

CDialogBase::~CDialogBase()
{
    m_queue.Close();
}

intptr_t CDialogBase::DoModal()
{
    const CDialogTemplate* pTemplate = GetTemplate();
    if (!pTemplate || m_pBackend)
        return -1;
    m_pBackend = CreateDialogBackend(*this, *pTemplate);
    if (!m_pBackend)
        return -1;
    intptr_t nResult = m_pBackend->RunModal();
    m_pBackend.reset();
    return nResult;
}

void CDialogBase::EndDialog(int nResult)
{
    if (m_pBackend)
        m_pBackend->EndModal(nResult);
}

bool CDialogBase::HasWindow() const
{
    return m_pBackend != nullptr;
}

// Writes of the window services: at once on the window's thread, after
// whatever other threads queued before; queued from any other thread.
void CDialogBase::Dispatch(CUiCallQueue::Call call)
{
    if (!OnWindowThread()) {
        m_queue.Post(std::move(call));
        return;
    }
    m_queue.Drain();
    if (m_pBackend)
        call();
}

void CDialogBase::SetDlgItemText(int nId, const char* pszText)
{
    Dispatch([this, nId, strText = std::string(pszText ? pszText : "")] {
        m_pBackend->SetItemText(nId, strText);
    });
}

void CDialogBase::SetDlgItemTip(int nId, const char* pszText)
{
    Dispatch([this, nId, strTip = std::string(pszText ? pszText : "")] {
        m_pBackend->SetItemTip(nId, strTip);
    });
}

void CDialogBase::SetDlgItemInt(int nId, int nValue, bool bSigned)
{
    std::string strText = bSigned ? std::to_string(nValue) : std::to_string(static_cast<unsigned>(nValue));
    SetDlgItemText(nId, strText.c_str());
}

intptr_t CDialogBase::SendDlgItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam)
{
    if (OnWindowThread()) {
        m_queue.Drain();
        return m_pBackend ? m_pBackend->SendItemMessage(nId, nMsg, wParam, lParam) : 0;
    }
    // Only the progress messages carry nothing but values; others need the
    // window's thread (a text pointer would not outlive the queue).
    if (nMsg == PBM_SETRANGE || nMsg == PBM_SETPOS)
        m_queue.Post([this, nId, nMsg, wParam, lParam] { m_pBackend->SendItemMessage(nId, nMsg, wParam, lParam); });
    return 0;
}

void CDialogBase::EnableDlgItem(int nId, bool bEnable)
{
    Dispatch([this, nId, bEnable] { m_pBackend->EnableItem(nId, bEnable); });
}

void CDialogBase::FocusDlgItem(int nId)
{
    Dispatch([this, nId] { m_pBackend->FocusItem(nId); });
}

void CDialogBase::MessageBeep(unsigned /*nType*/)
{
    Dispatch([this] { m_pBackend->Beep(); });
}

std::string CDialogBase::GetDlgItemText(int nId) const
{
    return m_pBackend ? m_pBackend->GetItemText(nId) : std::string();
}

std::string CDialogBase::GetDlgItemTip(int nId) const
{
    return m_pBackend ? m_pBackend->GetItemTip(nId) : std::string();
}

unsigned CDialogBase::IsDlgButtonChecked(int nId) const
{
    return m_pBackend ? m_pBackend->GetCheck(nId) : BST_UNCHECKED;
}

void CDialogBase::CheckDlgButton(int nId, unsigned nCheck)
{
    if (m_pBackend)
        m_pBackend->SetCheck(nId, nCheck);
}

uintptr_t CDialogBase::SetTimer(uintptr_t nIDEvent, unsigned nElapse, void* /*lpfnTimer*/)
{
    return (m_pBackend && m_pBackend->StartTimer(nIDEvent, nElapse)) ? nIDEvent : 0;
}

bool CDialogBase::KillTimer(uintptr_t nIDEvent)
{
    return m_pBackend && m_pBackend->StopTimer(nIDEvent);
}

HICON CDialogBase::SetIcon(HICON hIcon, bool bBigIcon)
{
    HICON hPrevious = std::exchange(m_hIcon[bBigIcon ? 1 : 0], hIcon);
    if (m_pBackend)
        m_pBackend->SetIcon(hIcon, bBigIcon);
    return hPrevious;
}

bool CDialogBase::IsIconic() const
{
    return m_pBackend && m_pBackend->IsIconic();
}

void CDialogBase::DrawIconCentred(HICON hIcon)
{
    if (m_pBackend)
        m_pBackend->DrawIconCentred(hIcon);
}

void CDialogBase::SetDlgItemLook(int nId, int nPointSize, COLORREF clrText)
{
    if (m_pBackend)
        m_pBackend->SetItemLook(nId, nPointSize, clrText);
}

bool CDialogBase::GetWindowOrigin(int& x, int& y) const
{
    return m_pBackend && m_pBackend->GetOrigin(x, y);
}

void CDialogBase::SetWindowOrigin(int x, int y)
{
    if (m_pBackend)
        m_pBackend->SetOrigin(x, y);
}

bool CDialogBase::UpdateData(bool bSaveAndValidate)
{
    CDataExchange dx{this, bSaveAndValidate};
    DoDataExchange(&dx);
    return true;
}

void CDialogBase::DoDataExchange(CDataExchange* /*pDX*/)
{
}

bool CDialogBase::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialogBase::OnOK()
{
    EndDialog(IDOK);
}

void CDialogBase::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialogBase::OnTimer(uintptr_t /*nIDEvent*/)
{
}

void CDialogBase::OnActivate(unsigned /*nState*/, CDialogBase* /*pWndOther*/, bool /*bMinimized*/)
{
}

void CDialogBase::OnSetFocus(CDialogBase* /*pOldWnd*/)
{
}

void CDialogBase::OnPaint()
{
}

HICON CDialogBase::OnQueryDragIcon()
{
    return m_hIcon[1];
}

void CDialogBase::OnDestroy()
{
}

std::span<const CCommandEntry> CDialogBase::GetCommandMap() const
{
    return {};
}

void CDialogBase::OnCommand(unsigned nCode, int nId)
{
    for (const CCommandEntry& entry : GetCommandMap()) {
        if (entry.nCode == nCode && entry.nId == nId) {
            (this->*entry.pfnHandler)();
            return;
        }
    }
    OnItemCommand(nCode, nId);
}

void CDialogBase::OnItemCommand(unsigned /*nCode*/, int /*nId*/)
{
}

const CDialogTemplate* CDialogBase::GetTemplate() const
{
    return FindDialogTemplate(m_nIDTemplate);
}
