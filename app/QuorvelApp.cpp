#include "app/QuorvelApp.h"

#include "app/PortSettings.h"
#include "ui/QuorvelDlg.h"

#include <cstdlib>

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

bool CQuorvelApp::InitInstance()
{
    SetIniPath(*this, "Quorvel.ini");
    if (const char* pszOverride = std::getenv(INI_OVERRIDE); pszOverride && *pszOverride)
        SetProfileName(pszOverride);
    ApplyPortDevices(m_profile);

    CQuorvelDlg dlg;
    dlg.DoModal();
    return false;
}
