#include "link/TtyReadMinimum.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

bool CTtyReadMinimum::Set(int hFd, uint8_t nBytes)
{
    static_assert(sizeof(struct termios2) <= SETTINGS_BYTES && alignof(struct termios2) <= 8);
    struct termios2 settings;
    if (m_bKept)
        std::memcpy(&settings, m_settings, sizeof settings);
    else if (ioctl(hFd, TCGETS2, &settings) != 0)
        return false;
    settings.c_cc[VMIN] = nBytes;
    m_bKept = ioctl(hFd, TCSETS2, &settings) == 0;
    if (m_bKept)
        std::memcpy(m_settings, &settings, sizeof settings);
    return m_bKept;
}
