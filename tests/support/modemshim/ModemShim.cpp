// Test-only LD_PRELOAD library: modem lines for a pseudo-terminal. A pty
// answers TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC with ENOTTY; for a pty slave
// this library keeps DTR and RTS itself and sends every new state (an int of
// TIOCM_* bits) to the simulated chip's datagram socket, the abstract name
// "quorvel-modem:<major>:<minor>" of the pty (see sim/ModemLines.h). With no
// simulator listening the ioctl still succeeds, as on an adapter whose lines
// go nowhere. Real serial ports are untouched. As a serial driver does, the
// close of a pty slave whose termios keep HUPCL drops both lines.
// The serial flags (TIOCGSERIAL/TIOCSSERIAL) are kept the same way, and each
// new set goes to the same socket as two ints, SERIAL_FLAGS_TAG and the
// flags: a host's request for low latency reaches the simulated adapter.
#include <dlfcn.h>
#include <linux/serial.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
// As sim/ModemLines.h.
constexpr int SERIAL_FLAGS_TAG = 0x51534C46;

struct CPortLines
{
    dev_t nDevice;
    int nLines;
    int nSerialFlags;
};

std::mutex g_mutex;
CPortLines g_ports[64];
size_t g_nPorts = 0;

using IoctlFunction = int (*)(int, unsigned long, ...);
using CloseFunction = int (*)(int);

IoctlFunction RealIoctl()
{
    static IoctlFunction s_pReal = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return s_pReal;
}

bool IsModemRequest(unsigned long nRequest)
{
    return nRequest == TIOCMGET || nRequest == TIOCMSET || nRequest == TIOCMBIS || nRequest == TIOCMBIC;
}

// UNIX 98 pty slaves have majors 136 to 143.
bool PtySlave(int hFd, dev_t& nDevice)
{
    struct stat info;
    if (fstat(hFd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    nDevice = info.st_rdev;
    return major(nDevice) >= 136 && major(nDevice) <= 143;
}

CloseFunction RealClose()
{
    static CloseFunction s_pReal = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    return s_pReal;
}

CPortLines* Find(dev_t nDevice)
{
    for (size_t i = 0; i < g_nPorts; ++i)
        if (g_ports[i].nDevice == nDevice)
            return &g_ports[i];
    return nullptr;
}

CPortLines& PortOf(dev_t nDevice)
{
    for (size_t i = 0; i < g_nPorts; ++i)
        if (g_ports[i].nDevice == nDevice)
            return g_ports[i];
    size_t n = g_nPorts < 64 ? g_nPorts++ : 63;
    g_ports[n] = {nDevice, 0, 0};
    return g_ports[n];
}

void Tell(dev_t nDevice, const void* pMessage, size_t nSize)
{
    char szName[64];
    int nName = std::snprintf(szName, sizeof szName, "quorvel-modem:%u:%u", major(nDevice), minor(nDevice));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, szName, static_cast<size_t>(nName));
    int hSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (hSocket < 0)
        return;
    socklen_t nLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(nName));
    sendto(hSocket, pMessage, nSize, 0, reinterpret_cast<sockaddr*>(&address), nLength);
    // Not through our close: the caller holds g_mutex.
    RealClose()(hSocket);
}

int Emulate(dev_t nDevice, unsigned long nRequest, int* pBits)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int& nLines = PortOf(nDevice).nLines;
    if (nRequest == TIOCMGET) {
        *pBits = nLines;
        return 0;
    }
    int nMask = TIOCM_DTR | TIOCM_RTS;
    int nNew = nRequest == TIOCMSET ? (*pBits & nMask) : nRequest == TIOCMBIS ? nLines | (*pBits & nMask)
                                                                                : nLines & ~(*pBits & nMask);
    nLines = nNew;
    Tell(nDevice, &nNew, sizeof nNew);
    return 0;
}

int EmulateSerial(dev_t nDevice, unsigned long nRequest, serial_struct* pSerial)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int& nFlags = PortOf(nDevice).nSerialFlags;
    if (nRequest == TIOCGSERIAL) {
        *pSerial = serial_struct{};
        pSerial->flags = nFlags;
        return 0;
    }
    nFlags = pSerial->flags;
    const int message[2] = {SERIAL_FLAGS_TAG, nFlags};
    Tell(nDevice, message, sizeof message);
    return 0;
}

// The hang-up on close: only for a port whose lines were moved, and only
// when they are not already down.
void HangUpOnClose(int hFd)
{
    dev_t nDevice = 0;
    struct termios settings;
    if (!PtySlave(hFd, nDevice) || tcgetattr(hFd, &settings) != 0 || !(settings.c_cflag & HUPCL))
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    CPortLines* pPort = Find(nDevice);
    if (!pPort || pPort->nLines == 0)
        return;
    pPort->nLines = 0;
    const int nNone = 0;
    Tell(nDevice, &nNone, sizeof nNone);
}
}

extern "C" int close(int hFd)
{
    bool bAnyPort;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        bAnyPort = g_nPorts > 0;
    }
    if (bAnyPort)
        HangUpOnClose(hFd);
    return RealClose()(hFd);
}

extern "C" int ioctl(int hFd, unsigned long nRequest, ...)
{
    va_list args;
    va_start(args, nRequest);
    void* pArg = va_arg(args, void*);
    va_end(args);
    dev_t nDevice = 0;
    if (IsModemRequest(nRequest) && pArg && PtySlave(hFd, nDevice))
        return Emulate(nDevice, nRequest, static_cast<int*>(pArg));
    if ((nRequest == TIOCGSERIAL || nRequest == TIOCSSERIAL) && pArg && PtySlave(hFd, nDevice))
        return EmulateSerial(nDevice, nRequest, static_cast<serial_struct*>(pArg));
    return RealIoctl()(hFd, nRequest, pArg);
}
