// The application object: finds Quorvel.ini beside the executable and runs
// the main window over it.
#pragma once

#include "ui/WinApp.h"

#include <string>

class CQuorvelApp : public CWinApp
{
protected:
    bool InitInstance() override;
};

// The settings file becomes pszFileName in the executable's folder; that folder.
std::string SetIniPath(CWinApp& app, const char* pszFileName);

// Where a user's own copy of pszFileName lives: $XDG_CONFIG_HOME/quorvel,
// else $HOME/.config/quorvel; "" without either (relative ones do not count).
std::string UserIniPath(const char* pszConfigHome, const char* pszHome, const char* pszFileName);
