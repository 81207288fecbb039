// The application object: finds Quorvel.ini beside the executable and runs
// the main window over it.
#pragma once

#include "ui/WinApp.h"

#include <string>
#include <vector>

class CQuorvelApp : public CWinApp
{
protected:
    bool InitInstance() override;
};

// The settings file becomes pszFileName in the executable's folder; that folder.
std::string SetIniPath(CWinApp& app, const char* pszFileName);

// The line window rather than the main one: --line on the command line, or
// [line] start=1 in the settings, so that a station opens in it.
bool StartsInLineWindow(const std::vector<std::string>& args, const CProfileStore& profile);

// Where a user's own copy of pszFileName lives: $XDG_CONFIG_HOME/quorvel,
// else $HOME/.config/quorvel; "" without either (relative ones do not count).
std::string UserIniPath(const char* pszConfigHome, const char* pszHome, const char* pszFileName);
