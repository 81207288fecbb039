// The Windows program started from outside and its dialog found, as an
// operator's session would see it, for the suites that drive the window of
// another process: texts through WM_GETTEXT, waits that poll.
#pragma once

#include "base/SystemHeadersWin32.h"

#include <filesystem>
#include <functional>
#include <string>

std::wstring Environment(const wchar_t* pszName);
std::wstring FullPath(const std::wstring& strPath);
// WM_GETTEXT: GetWindowText gives only the window name of another
// process's window, which an edit control does not keep up to date.
std::wstring WindowText(HWND hWnd);
std::string ItemText(HWND hDlg, int nId);
std::wstring ClassName(HWND hWnd);
bool WaitFor(const std::function<bool()>& condition, DWORD dwMillis);
// A visible dialog owned by hOwner (a message box or the file chooser).
HWND FindOwnedDialog(HWND hOwner);
// A settings file in the ANSI code page, as UTF-8.
std::string ReadAnsiFile(const std::filesystem::path& path);

class CProgramWindow
{
public:
    static constexpr const wchar_t* DIALOG_CLASS = L"#32770";

    ~CProgramWindow() { Stop(); }

    // Runs strCommand from the temporary folder (so that the program finds
    // its settings beside its .exe, not in its working folder) and waits for
    // its dialog captioned pszCaption to show; false when it did not.
    bool Start(std::wstring strCommand, const wchar_t* pszCaption);
    // Ends the program if it still runs.
    void Stop();

    HWND Dialog() const { return m_hDlg; }
    HANDLE Process() const { return m_process.hProcess; }

private:
    PROCESS_INFORMATION m_process = {};
    HWND m_hDlg = nullptr;
};
