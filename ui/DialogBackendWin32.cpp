#include "ui/DialogBackendWin32.h"

#include "base/TextCodingWin32.h"
#include "ui/DialogTemplateWin32.h"

#include <algorithm>
#include <vector>

namespace
{
// Posted by the write queue: run what other threads queued.
constexpr UINT WM_DRAIN_QUEUE = WM_APP + 1;

// Dialogs in their modal loops, innermost last: the owner of message boxes.
std::vector<CWin32DialogBackend*> s_modalStack;

std::wstring WindowText(HWND hWnd)
{
    int n = GetWindowTextLengthW(hWnd);
    std::wstring strText(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
    n = GetWindowTextW(hWnd, strText.data(), static_cast<int>(strText.size()));
    strText.resize(static_cast<size_t>(n > 0 ? n : 0));
    return strText;
}

// A static control lets the pointer through to the dialog; any other
// control (the port list's box) takes it itself.
bool PointerPassesThrough(HWND hItem)
{
    wchar_t szClass[16] = {};
    GetClassNameW(hItem, szClass, 16);
    return lstrcmpiW(szClass, L"Static") == 0;
}
}

CWin32DialogBackend::CWin32DialogBackend(CDialogBase& dlg, const CDialogTemplate& tmpl)
    : CDialogBackend(dlg.Events()), m_template(tmpl)
{
}

CWin32DialogBackend::~CWin32DialogBackend()
{
    CloseQueue();
    DeleteFonts();
}

void CWin32DialogBackend::DeleteFonts()
{
    for (auto& [nId, hFont] : m_fonts)
        DeleteObject(hFont);
    m_fonts.clear();
}

intptr_t CWin32DialogBackend::RunModal()
{
    std::vector<uint8_t> bytes = BuildDialogTemplateEx(m_template);
    s_modalStack.push_back(this);
    INT_PTR nResult = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                              reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr,
                                              DialogProc, reinterpret_cast<LPARAM>(this));
    s_modalStack.pop_back();
    CloseQueue();
    m_hWnd = nullptr;
    DeleteFonts();
    return nResult;
}

void CWin32DialogBackend::EndModal(int nResult)
{
    if (m_hWnd)
        EndDialog(m_hWnd, nResult);
}

INT_PTR CALLBACK CWin32DialogBackend::DialogProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (nMsg == WM_INITDIALOG) {
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        reinterpret_cast<CWin32DialogBackend*>(lParam)->m_hWnd = hWnd;
    }
    auto* pThis = reinterpret_cast<CWin32DialogBackend*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    return pThis ? pThis->OnMessage(nMsg, wParam, lParam) : FALSE;
}

// TRUE: handled here; FALSE: the dialog manager's own handling follows.
INT_PTR CWin32DialogBackend::OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    switch (nMsg) {
    case WM_INITDIALOG:
        return OnInitDialogMessage();
    case WM_COMMAND:
        OnCommandMessage(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_TIMER:
        Timer(wParam);
        return TRUE;
    case WM_ACTIVATE:
        Activate(LOWORD(wParam), HIWORD(wParam) != 0);
        return FALSE;
    case WM_SETFOCUS:
        // The dialog hands the focus on itself (to the Download button).
        DialogFocused();
        return TRUE;
    case WM_PAINT:
        return OnPaintMessage();
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(QueryDragIcon());
    case WM_DRAIN_QUEUE:
        DrainQueue();
        return TRUE;
    case WM_CTLCOLORSTATIC:
        return OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DESTROY:
        Destroy();
        // From here on, writes of other threads are dropped.
        CloseQueue();
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CWin32DialogBackend::OnInitDialogMessage()
{
    ApplyInitData();
    HWND hWnd = m_hWnd;
    // Posting never waits for this thread, so a worker cannot deadlock on it.
    OpenQueue([hWnd] { PostMessageW(hWnd, WM_DRAIN_QUEUE, 0, 0); });
    bool bDefaultFocus = InitDialog();
    CentreOnScreen();
    return bDefaultFocus ? TRUE : FALSE;
}

void CWin32DialogBackend::OnCommandMessage(int nId, unsigned nCode)
{
    // Escape, the close box and Alt+F4 come as IDCANCEL; no control has IDOK.
    if (nId == IDOK)
        Ok();
    else if (nId == IDCANCEL)
        Cancel();
    else
        Command(nCode, nId);
    if (nCode == CBN_DROPDOWN)
        FitDroppedWidth(Item(nId));
}

// The dropped list is as wide as its longest item, however narrow the box:
// the items the dialog added on CBN_DROPDOWN are measured here.
void CWin32DialogBackend::FitDroppedWidth(HWND hCombo)
{
    HDC hDC = hCombo ? GetDC(hCombo) : nullptr;
    if (!hDC)
        return;
    HGDIOBJ hOldFont = SelectObject(hDC, reinterpret_cast<HGDIOBJ>(SendMessageW(hCombo, WM_GETFONT, 0, 0)));
    LONG nWidest = 0;
    LRESULT nCount = SendMessageW(hCombo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < nCount; ++i) {
        std::wstring strItem(static_cast<size_t>(std::max<LRESULT>(SendMessageW(hCombo, CB_GETLBTEXTLEN, i, 0), 0)) + 1, L'\0');
        LRESULT nLength = SendMessageW(hCombo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(strItem.data()));
        SIZE size;
        if (nLength > 0 && GetTextExtentPoint32W(hDC, strItem.c_str(), static_cast<int>(nLength), &size))
            nWidest = std::max(nWidest, size.cx);
    }
    SelectObject(hDC, hOldFont);
    ReleaseDC(hCombo, hDC);
    int nMargins = 4 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
    SendMessageW(hCombo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(nWidest + nMargins), 0);
}

INT_PTR CWin32DialogBackend::OnPaintMessage()
{
    m_bPainted = false;
    Paint();
    return m_bPainted ? TRUE : FALSE;
}

// The port list's items: what a dialog-initialisation resource holds.
void CWin32DialogBackend::ApplyInitData()
{
    for (const CDlgInitEntry& entry : m_template.init)
        SendItemMessage(entry.nId, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(entry.pszText));
}

// The template asks for no position: the dialog opens centred on the screen.
void CWin32DialogBackend::CentreOnScreen()
{
    if (m_bPlaced)
        return;
    RECT window, area;
    if (!GetWindowRect(m_hWnd, &window) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        return;
    int nWidth = window.right - window.left;
    int nHeight = window.bottom - window.top;
    int x = area.left + (area.right - area.left - nWidth) / 2;
    int y = area.top + (area.bottom - area.top - nHeight) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A static with a colour of its own; the others as the dialog manager draws them.
INT_PTR CWin32DialogBackend::OnColourStatic(HDC hDC, HWND hItem)
{
    auto it = m_colours.find(GetDlgCtrlID(hItem));
    if (it == m_colours.end())
        return FALSE;
    SetTextColor(hDC, it->second);
    SetBkColor(hDC, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

void CWin32DialogBackend::SetItemLook(int nId, int nPointSize, COLORREF clrText)
{
    HWND hItem = Item(nId);
    if (!hItem)
        return;
    if (clrText == CLR_DEFAULT)
        m_colours.erase(nId);
    else
        m_colours[nId] = clrText;
    if (nPointSize > 0 && !m_fonts.count(nId)) {
        LOGFONTW font = {};
        GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)), sizeof font, &font);
        HDC hDC = GetDC(m_hWnd);
        font.lfHeight = -MulDiv(nPointSize, GetDeviceCaps(hDC, LOGPIXELSY), 72);
        ReleaseDC(m_hWnd, hDC);
        font.lfWidth = 0;
        font.lfWeight = FW_BOLD;
        if (HFONT hFont = CreateFontIndirectW(&font)) {
            m_fonts[nId] = hFont;
            SendMessageW(hItem, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), TRUE);
        }
    }
    InvalidateRect(hItem, nullptr, TRUE);
}

bool CWin32DialogBackend::GetOrigin(int& x, int& y) const
{
    RECT rect;
    if (!m_hWnd || !GetWindowRect(m_hWnd, &rect))
        return false;
    x = rect.left;
    y = rect.top;
    return true;
}

void CWin32DialogBackend::SetOrigin(int x, int y)
{
    if (!m_hWnd)
        return;
    m_bPlaced = true;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CWin32DialogBackend::Item(int nId) const
{
    return m_hWnd ? GetDlgItem(m_hWnd, nId) : nullptr;
}

bool CWin32DialogBackend::HasItem(int nId) const
{
    return Item(nId) != nullptr;
}

void CWin32DialogBackend::SetItemText(int nId, const std::string& strText)
{
    if (HWND hItem = Item(nId))
        SetWindowTextW(hItem, Utf8ToWide(strText).c_str());
}

// Over a static control the note is a tool of the dialog over the control's
// rectangle; over any other it is a tool of the control's own window.
void CWin32DialogBackend::SetItemTip(int nId, const std::string& strTip)
{
    HWND hItem = Item(nId);
    if (!hItem)
        return;
    if (!m_hTips) {
        m_hTips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        // A width of its own: a note of several lines ("\n") breaks there.
        if (m_hTips)
            SendMessageW(m_hTips, TTM_SETMAXTIPWIDTH, 0, 480);
    }
    std::wstring strWide = Utf8ToWide(strTip);
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    const bool bThrough = PointerPassesThrough(hItem);
    info.uFlags = bThrough ? TTF_SUBCLASS : TTF_SUBCLASS | TTF_IDISHWND;
    info.hwnd = m_hWnd;
    info.uId = bThrough ? static_cast<UINT_PTR>(nId) : reinterpret_cast<UINT_PTR>(hItem);
    GetWindowRect(hItem, &info.rect);
    MapWindowPoints(HWND_DESKTOP, m_hWnd, reinterpret_cast<POINT*>(&info.rect), 2);
    info.lpszText = strWide.data();
    if (m_hTips)
        SendMessageW(m_hTips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    if (m_hTips && !strTip.empty())
        SendMessageW(m_hTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    m_tips[nId] = strTip;
}

std::string CWin32DialogBackend::GetItemTip(int nId) const
{
    auto it = m_tips.find(nId);
    return it == m_tips.end() ? std::string() : it->second;
}

std::string CWin32DialogBackend::GetItemText(int nId) const
{
    HWND hItem = Item(nId);
    return hItem ? WideToUtf8(WindowText(hItem)) : std::string();
}

intptr_t CWin32DialogBackend::SendItemMessage(int nId, unsigned nMsg, uintptr_t wParam, intptr_t lParam)
{
    HWND hItem = Item(nId);
    if (!hItem)
        return 0;
    // The layer's texts are UTF-8; the control takes UTF-16.
    if (nMsg == CB_ADDSTRING) {
        std::wstring strItem = Utf8ToWide(reinterpret_cast<const char*>(lParam));
        return SendMessageW(hItem, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strItem.c_str()));
    }
    return SendMessageW(hItem, nMsg, wParam, lParam);
}

bool CWin32DialogBackend::EnableItem(int nId, bool bEnable)
{
    HWND hItem = Item(nId);
    return hItem && EnableWindow(hItem, bEnable ? TRUE : FALSE);
}

bool CWin32DialogBackend::IsItemEnabled(int nId) const
{
    HWND hItem = Item(nId);
    return hItem && IsWindowEnabled(hItem);
}

void CWin32DialogBackend::FocusItem(int nId)
{
    // Through the dialog manager, so the default-button frame follows.
    if (HWND hItem = Item(nId))
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hItem), TRUE);
}

unsigned CWin32DialogBackend::GetCheck(int nId) const
{
    return m_hWnd ? IsDlgButtonChecked(m_hWnd, nId) : BST_UNCHECKED;
}

void CWin32DialogBackend::SetCheck(int nId, unsigned nCheck)
{
    if (m_hWnd)
        CheckDlgButton(m_hWnd, nId, nCheck);
}

bool CWin32DialogBackend::StartTimer(uintptr_t nIDEvent, unsigned nElapse)
{
    return m_hWnd && SetTimer(m_hWnd, nIDEvent, nElapse, nullptr) != 0;
}

bool CWin32DialogBackend::StopTimer(uintptr_t nIDEvent)
{
    return m_hWnd && KillTimer(m_hWnd, nIDEvent);
}

void CWin32DialogBackend::SetIcon(HICON hIcon, bool bBigIcon)
{
    if (m_hWnd)
        SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
}

bool CWin32DialogBackend::IsIconic() const
{
    return m_hWnd && ::IsIconic(m_hWnd);
}

void CWin32DialogBackend::DrawIconCentred(HICON hIcon)
{
    if (!m_hWnd)
        return;
    PAINTSTRUCT paint;
    HDC hDC = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    int x = (client.right - client.left - cxIcon + 1) / 2;
    int y = (client.bottom - client.top - cyIcon + 1) / 2;
    DrawIcon(hDC, x, y, hIcon);
    EndPaint(m_hWnd, &paint);
    m_bPainted = true;
}

void CWin32DialogBackend::Beep()
{
    MessageBeep(0xFFFFFFFF);
}

CWin32DialogBackend* CWin32DialogBackend::Of(const CDialogBase& dlg)
{
    return dynamic_cast<CWin32DialogBackend*>(dlg.GetBackend());
}

HWND CWin32DialogBackend::ActiveModalWindow()
{
    return s_modalStack.empty() ? nullptr : s_modalStack.back()->Window();
}

std::unique_ptr<CDialogBackend> CreateDialogBackend(CDialogBase& dlg, const CDialogTemplate& tmpl)
{
    return std::make_unique<CWin32DialogBackend>(dlg, tmpl);
}

int AfxMessageBox(const char* pszText, unsigned nType, unsigned /*nIDHelp*/)
{
    // A notice with no icon of its own gets the exclamation mark.
    if ((nType & MB_TYPEMASK) == MB_OK && (nType & MB_ICONMASK) == 0)
        nType |= MB_ICONEXCLAMATION;
    std::wstring strText = Utf8ToWide(pszText ? pszText : "");
    std::wstring strCaption = Utf8ToWide(AfxGetAppName());
    return MessageBoxW(CWin32DialogBackend::ActiveModalWindow(), strText.c_str(), strCaption.c_str(), nType);
}
