// The options both windows take from [setup]: verify, protection and run,
// each a check box, and the file the open button picks. A box turned off
// that guards the chip asks first.
#pragma once

#include "store/ProfileStore.h"
#include "ui/DialogBase.h"

#include <optional>
#include <string>

class CSetupChecks
{
public:
    CSetupChecks(CDialogBase& dialog, CProfileStore& profile) : m_dialog(dialog), m_profile(profile) {}

    // The boxes as the settings have them.
    void Load();
    void OnVerify();
    void OnProtection();
    void OnRunTarget();
    // The file the operator picked, kept under file=; none when cancelled.
    std::optional<std::string> ChooseFile(const std::string& strCurrent);

private:
    void ConfirmOff(int nId, const char* pszKey, const char* pszQuestion);

    CDialogBase& m_dialog;
    CProfileStore& m_profile;
};
