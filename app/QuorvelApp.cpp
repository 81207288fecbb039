#include "app/QuorvelApp.h"

#include "ui/LineDlg.h"
#include "ui/QuorvelDlg.h"

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Settings somewhere else than beside the executable (a demo, a test run).
constexpr const char* INI_OVERRIDE = "QUORVEL_INI";

}  // namespace

std::string SetIniPath(CWinApp& app, const char* pszFileName)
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
    const std::string strAppDir = nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash);
    app.SetProfileName(strAppDir + pszJoin + pszFileName);
    return strAppDir;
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

bool StartsInLineWindow(const std::vector<std::string>& args, const CProfileStore& profile)
{
    if (std::find(args.begin(), args.end(), "--line") != args.end())
        return true;
    return profile.GetProfileInt("line", "start", 0) != 0;
}

namespace {

#ifndef _WIN32
// An installed program's folder (/usr/bin) is not the user's to write, and
// a count that cannot be stored is lost: the settings then go to the user's
// own folder. A settings file already beside the executable stays in use.
void UseUserIniWhenInstalled(CWinApp& app, const std::string& strAppDir, const char* pszFileName)
{
    std::error_code error;
    if (std::filesystem::exists(app.m_strProfileName, error) || access(strAppDir.c_str(), W_OK) == 0)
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
    const std::string strAppDir = SetIniPath(*this, "Quorvel.ini");
#ifndef _WIN32
    UseUserIniWhenInstalled(*this, strAppDir, "Quorvel.ini");
#else
    (void)strAppDir;
#endif
    if (const char* pszOverride = std::getenv(INI_OVERRIDE); pszOverride && *pszOverride)
        SetProfileName(pszOverride);

    if (StartsInLineWindow(m_args, m_profile)) {
        CLineDlg dlg(m_profile);
        dlg.DoModal();
        return false;
    }
    CQuorvelDlg dlg(m_profile);
    dlg.DoModal();
    return false;
}
