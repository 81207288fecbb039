#include "store/SetupKeys.h"

#include "link/BaudRate.h"

namespace {

constexpr const char* SETUP = "setup";

}  // namespace

void CSetupKeys::AddTo(CDownloadRequest& request) const
{
    request.bEraseAll = On("eraseall");
    // checkprotection absent: the chip decides; present, 0 turns the read off.
    if (const int nCheck = m_profile.GetProfileInt(SETUP, "checkprotection", -1); nCheck >= 0)
        request.checkProtection = nCheck != 0;
    request.bUnprotectWrite = On("unprotectwrite");
    request.bProtectWrite = On("protectwrite");
    request.bBootFromPin = On("bootfrompin");
    // The RAM loader, off unless loader=1.
    request.bLoader = On("loader");
    // The line's rate, or auto; anything else is the default rate.
    request.nBaud = ParseBaud(m_profile.GetProfileString(SETUP, "baud")).value_or(DEFAULT_BAUD);
}

bool CSetupKeys::On(const char* pszKey) const
{
    return m_profile.GetProfileInt(SETUP, pszKey, 0) != 0;
}
