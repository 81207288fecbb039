#include "base/TtyBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetTtyBaud(int hFd, uint32_t nBaud)
{
    struct termios2 settings;
    if (nBaud == 0 || ioctl(hFd, TCGETS2, &settings) != 0)
        return false;
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER;
    settings.c_ispeed = nBaud;
    settings.c_ospeed = nBaud;
    return ioctl(hFd, TCSETS2, &settings) == 0;
}

uint32_t TtyBaud(int hFd)
{
    struct termios2 settings;
    if (ioctl(hFd, TCGETS2, &settings) != 0)
        return 0;
    return settings.c_ospeed;
}
