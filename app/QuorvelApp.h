// The application object: finds Quorvel.ini beside the executable, maps the
// COM names of its section "ports" to devices, and runs the main window.
#pragma once

#include "ui/WinApp.h"

#include <string>

class CQuorvelApp : public CWinApp
{
protected:
    bool InitInstance() override;
};

// The executable's folder, set once by SetIniPath.
extern std::string g_strAppDir;

// The settings file becomes pszFileName in the executable's folder.
void SetIniPath(CWinApp& app, const char* pszFileName);

// Where a user's own copy of pszFileName lives: $XDG_CONFIG_HOME/quorvel,
// else $HOME/.config/quorvel; "" without either (relative ones do not count).
std::string UserIniPath(const char* pszConfigHome, const char* pszHome, const char* pszFileName);
