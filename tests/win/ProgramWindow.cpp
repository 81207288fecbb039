#include "ProgramWindow.h"

#include "base/TextCodingWin32.h"

#include <fstream>
#include <sstream>

std::wstring Environment(const wchar_t* pszName)
{
    wchar_t szValue[4096];
    DWORD n = GetEnvironmentVariableW(pszName, szValue, 4096);
    return n > 0 && n < 4096 ? std::wstring(szValue, n) : std::wstring();
}

std::wstring FullPath(const std::wstring& strPath)
{
    wchar_t szFull[4096];
    DWORD n = GetFullPathNameW(strPath.c_str(), 4096, szFull, nullptr);
    return n > 0 && n < 4096 ? std::wstring(szFull, n) : strPath;
}

std::wstring WindowText(HWND hWnd)
{
    wchar_t szText[1024] = L"";
    DWORD_PTR nResult = 0;
    SendMessageTimeoutW(hWnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(szText), SMTO_ABORTIFHUNG, 5000, &nResult);
    return szText;
}

std::string ItemText(HWND hDlg, int nId)
{
    return WideToUtf8(WindowText(GetDlgItem(hDlg, nId)));
}

std::wstring ClassName(HWND hWnd)
{
    wchar_t szClass[256] = L"";
    GetClassNameW(hWnd, szClass, 256);
    return szClass;
}

bool WaitFor(const std::function<bool()>& condition, DWORD dwMillis)
{
    const DWORD dwStart = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - dwStart > dwMillis)
            return false;
        Sleep(50);
    }
    return true;
}

HWND FindOwnedDialog(HWND hOwner)
{
    struct CSearch
    {
        HWND hOwner;
        HWND hFound;
    } search{hOwner, nullptr};
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* p = reinterpret_cast<CSearch*>(lParam);
            if (GetWindow(hWnd, GW_OWNER) == p->hOwner && IsWindowVisible(hWnd) &&
                ClassName(hWnd) == CProgramWindow::DIALOG_CLASS) {
                p->hFound = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

std::string ReadAnsiFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return WideToUtf8(AnsiToWide(bytes.str()));
}

bool CProgramWindow::Start(std::wstring strCommand, const wchar_t* pszCaption)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        std::filesystem::temp_directory_path().c_str(), &startup, &m_process))
        return false;
    return WaitFor([&] { return (m_hDlg = FindWindowW(DIALOG_CLASS, pszCaption)) != nullptr; }, 30000) &&
           WaitFor([&] { return IsWindowVisible(m_hDlg) != FALSE; }, 10000);
}

void CProgramWindow::Stop()
{
    if (!m_process.hProcess)
        return;
    if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(m_process.hProcess, 1);
    WaitForSingleObject(m_process.hProcess, 10000);
    CloseHandle(m_process.hProcess);
    CloseHandle(m_process.hThread);
    m_process = {};
}
