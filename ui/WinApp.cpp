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
    if (!s_pApp)
        return 1;
    s_pApp->m_args.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return s_pApp->Run(argc, argv);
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
