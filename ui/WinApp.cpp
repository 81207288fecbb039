// The application object's part that is the same on every toolkit.
#include "ui/WinApp.h"

namespace {

CWinApp* s_pApp = nullptr;

}  // namespace

CWinApp* AfxGetApp()
{
    return s_pApp;
}

int AfxWinMain(int argc, char** argv)
{
    return s_pApp ? s_pApp->Run(argc, argv) : 1;
}

CWinApp::CWinApp()
{
    s_pApp = this;
}

CWinApp::~CWinApp()
{
    if (s_pApp == this)
        s_pApp = nullptr;
}

int CWinApp::RunInstance()
{
    InitInstance();
    return ExitInstance();
}

void CWinApp::SetProfileName(const std::string& strPath)
{
    m_strProfileName = strPath;
    m_profile.SetPath(strPath);
}

bool CWinApp::InitInstance()
{
    return false;
}

int CWinApp::ExitInstance()
{
    return 0;
}
