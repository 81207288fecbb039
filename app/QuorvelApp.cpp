#include "app/QuorvelApp.h"

#include "app/PortSettings.h"
#include "ui/QuorvelDlg.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

std::string g_strAppDir;

namespace {

// Settings somewhere else than beside the executable (a demo, a test run).
constexpr const char* INI_OVERRIDE = "QUORVEL_INI";

}  // namespace

void SetIniPath(CWinApp& app, const char* pszFileName)
{
    const std::string& strPath = app.m_strHelpFilePath;
#ifdef _WIN32
    // The last "\", else the last "/"; the join is always "\". The path is
    // UTF-8, whose multi-byte characters never hold a byte taken for either.
    size_t nSlash = strPath.rfind('\\');
    if (nSlash == std::string::npos)
        nSlash = strPath.rfind('/');
    const char* const pszJoin = "\\";
#else
    // On this system only "/" separates folders, in the folder and in the join.
    size_t nSlash = strPath.rfind('/');
    const char* const pszJoin = "/";
#endif
    g_strAppDir = nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash);
    app.SetProfileName(g_strAppDir + pszJoin + pszFileName);
}

std::string UserIniPath(const char* pszConfigHome, const char* pszHome, const char* pszFileName)
{
    std::string strFolder;
    if (pszConfigHome && pszConfigHome[0] == '/')
        strFolder = pszConfigHome;
    else if (pszHome && pszHome[0] == '/')
        strFolder = std::string(pszHome) + "/.config";
    else
        return "";
    return strFolder + "/quorvel/" + pszFileName;
}

namespace {

#ifndef _WIN32
// An installed program's folder (/usr/bin) is not the user's to write, and
// a count that cannot be stored is lost: the settings then go to the user's
// own folder. A settings file already beside the executable stays in use.
void UseUserIniWhenInstalled(CWinApp& app, const char* pszFileName)
{
    std::error_code error;
    if (std::filesystem::exists(app.m_strProfileName, error) || access(g_strAppDir.c_str(), W_OK) == 0)
        return;
    const std::string strPath = UserIniPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), pszFileName);
    if (strPath.empty())
        return;
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path(), error);
    app.SetProfileName(strPath);
}
#endif

}  // namespace

bool CQuorvelApp::InitInstance()
{
    SetIniPath(*this, "Quorvel.ini");
#ifndef _WIN32
    UseUserIniWhenInstalled(*this, "Quorvel.ini");
#endif
    if (const char* pszOverride = std::getenv(INI_OVERRIDE); pszOverride && *pszOverride)
        SetProfileName(pszOverride);
    ApplyPortDevices(m_profile);

    CQuorvelDlg dlg;
    dlg.DoModal();
    return false;
}
