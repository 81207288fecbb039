#include "app/QuorvelApp.h"

#include "link/PortName.h"
#include "ui/QuorvelDlg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

std::string g_strAppDir;

namespace {

// Settings somewhere else than beside the executable (a demo, a test run).
constexpr const char* INI_OVERRIDE = "QUORVEL_INI";

}  // namespace

void SetIniPath(CWinApp& app, const char* pszFileName)
{
    // On this system only "/" separates folders, in the folder and in the join.
    const std::string& strPath = app.m_strHelpFilePath;
    size_t nSlash = strPath.rfind('/');
    g_strAppDir = nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash);
    app.SetProfileName(g_strAppDir + "/" + pszFileName);
}

void ApplyPortDevices(const CProfileStore& profile)
{
    for (auto [strName, strDevice] : profile.GetProfileSection("ports")) {
        std::transform(strName.begin(), strName.end(), strName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (!strDevice.empty())
            SetPortDevice(strName, strDevice);
    }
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
