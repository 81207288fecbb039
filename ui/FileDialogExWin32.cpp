// The image file chooser on the system's common file dialog.
#include "ui/FileDialogEx.h"

#include "base/TextCodingWin32.h"
#include "ui/DialogBackendWin32.h"
#include "ui/DialogBase.h"
#include "ui/FileDialogExWin32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr DWORD FILE_NAME_CHARS = MAX_PATH;   // the toolkit's buffer: longer paths fail the dialog

// "text|pattern|...||" -> "text\0pattern\0...\0\0"
std::wstring SystemFilter(const std::string& strFilter)
{
    std::wstring strWide = Utf8ToWide(strFilter);
    std::replace(strWide.begin(), strWide.end(), L'|', L'\0');
    return strWide + L'\0';
}

void CentreOver(HWND hWnd, HWND hOwner)
{
    RECT window, owner;
    if (!hOwner || !GetWindowRect(hWnd, &window) || !GetWindowRect(hOwner, &owner))
        return;
    int x = owner.left + ((owner.right - owner.left) - (window.right - window.left)) / 2;
    int y = owner.top + ((owner.bottom - owner.top) - (window.bottom - window.top)) / 2;
    SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The hook only centres the system dialog over its owner once it stands.
UINT_PTR CALLBACK CentringHook(HWND hHookDlg, UINT nMsg, WPARAM /*wParam*/, LPARAM lParam)
{
    if (nMsg == WM_NOTIFY && reinterpret_cast<const OFNOTIFYW*>(lParam)->hdr.code == CDN_INITDONE) {
        HWND hDialog = GetParent(hHookDlg);
        CentreOver(hDialog, GetWindow(hDialog, GW_OWNER));
    }
    return 0;
}

HWND OwnerWindow(CDialogBase* pParentWnd)
{
    if (CWin32DialogBackend* pBackend = pParentWnd ? CWin32DialogBackend::Of(*pParentWnd) : nullptr)
        return pBackend->Window();
    return CWin32DialogBackend::ActiveModalWindow();
}
}

bool IsNtVersion5OrLater()
{
    OSVERSIONINFOEXA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)))
            return false;
    }
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
}

uint32_t OpenFileNameSize(bool bNtVersion5OrLater)
{
    return bNtVersion5OrLater ? sizeof(OPENFILENAMEW) : OPENFILENAME_SIZE_VERSION_400W;
}

int CFileDialogEx::DoModal()
{
    // The file-name buffer: the initial name, then zeros to its end.
    std::vector<wchar_t> file(FILE_NAME_CHARS, L'\0');
    std::wstring strInitialName = Utf8ToWide(m_strFileName);
    std::copy_n(strInitialName.begin(), std::min<size_t>(strInitialName.size(), FILE_NAME_CHARS - 1), file.begin());
    std::wstring strFilter = SystemFilter(m_strFilter);
    std::wstring strDefExt = Utf8ToWide(m_strDefExt);
    std::wstring strInitialDir = Utf8ToWide(m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "");

    HWND hFocus = GetFocus();
    HWND hOwner = OwnerWindow(m_pParentWnd);
    bool bEnableOwner = hOwner && IsWindowEnabled(hOwner);
    if (bEnableOwner)
        EnableWindow(hOwner, FALSE);

    OPENFILENAMEW ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = OpenFileNameSize(IsNtVersion5OrLater());
    ofn.hwndOwner = hOwner;
    ofn.lpstrFilter = strFilter.size() > 1 ? strFilter.c_str() : nullptr;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = FILE_NAME_CHARS;
    ofn.lpstrInitialDir = strInitialDir.c_str();
    ofn.lpstrDefExt = strDefExt.empty() ? nullptr : strDefExt.c_str();
    ofn.Flags = m_ofn.Flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    ofn.lpfnHook = CentringHook;
    BOOL bOk = m_bOpenFileDialog ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);

    if (bEnableOwner)
        EnableWindow(hOwner, TRUE);
    if (IsWindow(hFocus))
        SetFocus(hFocus);
    if (!bOk)
        return IDCANCEL;
    m_strPathName = WideToUtf8(file.data());
    return IDOK;
}
