// The application object on Windows: names from the executable's path, the
// common controls (version 6, as the manifest asks), the settings store.
#include "ui/WinApp.h"

#include "base/TextCodingWin32.h"
#include "ui/DialogBase.h"
#include "base/SystemHeadersWin32.h"

#include <filesystem>

namespace
{
std::filesystem::path PathOf(const std::string& strUtf8)
{
    return std::filesystem::path(Utf8ToWide(strUtf8));
}

std::string Utf8Of(const std::filesystem::path& path)
{
    return WideToUtf8(path.wstring());
}
}

std::string AfxExecutablePath()
{
    std::wstring strPath(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, strPath.data(), static_cast<DWORD>(strPath.size()));
        if (n == 0)
            return {};
        if (n < strPath.size()) {
            strPath.resize(n);
            return WideToUtf8(strPath);
        }
        strPath.resize(strPath.size() * 2);
    }
}

std::string AfxGetAppName()
{
    if (AfxGetApp() && !AfxGetApp()->m_strAppName.empty())
        return AfxGetApp()->m_strAppName;
    return Utf8Of(PathOf(AfxExecutablePath()).stem());
}

HICON AfxLoadIcon(unsigned nIDResource)
{
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nIDResource));
}

int CWinApp::Run(int argc, char** argv)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    m_strExePath = AfxExecutablePath();
    if (m_strExePath.empty() && argc > 0)
        m_strExePath = argv[0];
    std::filesystem::path exe = PathOf(m_strExePath);
    m_strAppName = Utf8Of(exe.stem());
    m_strHelpFilePath = Utf8Of(std::filesystem::path(exe).replace_extension(L".HLP"));
    SetProfileName(m_strAppName + ".INI");

    return RunInstance();
}
