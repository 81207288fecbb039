// The application object of the toolkit layer: one instance, constructed
// before main. Run is the toolkit's start-up: it derives the names below from
// the executable, starts the toolkit and calls InitInstance, which runs the
// main window over the settings store m_profile (at m_strProfileName).
#pragma once

#include "store/ProfileStore.h"

#include <string>
#include <vector>

class CWinApp
{
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    int Run(int argc, char** argv);

    // The settings file from now on, for every profile operation.
    void SetProfileName(const std::string& strPath);

    std::string m_strExePath;       // full path of the executable
    std::string m_strAppName;       // its file name without extension
    std::string m_strHelpFilePath;  // its full path with ".HLP" for the extension
    std::string m_strProfileName;   // the settings file
    std::vector<std::string> m_args;    // the command line after the program's name

protected:
    // false: no message loop after it (the main window was modal).
    virtual bool InitInstance();
    virtual int ExitInstance();
    // After the toolkit's start-up: InitInstance and ExitInstance with the settings store in place.
    int RunInstance();

    CProfileStore m_profile;
};

CWinApp* AfxGetApp();
int AfxWinMain(int argc, char** argv);
// The full path of the running executable.
std::string AfxExecutablePath();
