#include "SilentPty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

CSilentPty::CSilentPty()
{
    m_hMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_hMaster < 0)
        return;
    char* pszName = nullptr;
    if (::grantpt(m_hMaster) != 0 || ::unlockpt(m_hMaster) != 0 || !(pszName = ::ptsname(m_hMaster))) {
        ::close(m_hMaster);
        m_hMaster = -1;
        return;
    }
    m_strDevice = pszName;
}

CSilentPty::~CSilentPty()
{
    if (m_hMaster >= 0)
        ::close(m_hMaster);
}
