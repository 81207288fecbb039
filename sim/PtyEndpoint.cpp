#include "sim/PtyEndpoint.h"

#include "base/TtyBaud.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
std::string ErrorText(const std::string& strWhat)
{
    return strWhat + ": " + std::strerror(errno);
}

struct CSpeed
{
    uint32_t nBaud;
    speed_t code;
};

constexpr CSpeed g_speeds[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

speed_t SpeedCode(uint32_t nBaud)
{
    for (const CSpeed& speed : g_speeds)
        if (speed.nBaud == nBaud)
            return speed.code;
    return B115200;
}

void MakeRaw(int hFd, uint32_t nBaud)
{
    struct termios settings;
    if (tcgetattr(hFd, &settings) != 0)
        return;
    cfmakeraw(&settings);
    // As a serial driver starts a port: it hangs up (drops DTR and RTS) on
    // close unless the host says otherwise. A pty has no such default.
    settings.c_cflag |= CLOCAL | CREAD | HUPCL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, SpeedCode(nBaud));
    cfsetospeed(&settings, SpeedCode(nBaud));
    tcsetattr(hFd, TCSANOW, &settings);
}
}

CPtyEndpoint::~CPtyEndpoint()
{
    Close();
}

bool CPtyEndpoint::Open(const std::string& strLink, uint32_t nBaud, std::string& strError)
{
    m_nBaud = nBaud;
    m_hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_hMaster < 0 || grantpt(m_hMaster) != 0 || unlockpt(m_hMaster) != 0) {
        strError = ErrorText("cannot create a pseudo-terminal");
        Close();
        return false;
    }
    char szName[PATH_MAX];
    if (ptsname_r(m_hMaster, szName, sizeof szName) != 0) {
        strError = ErrorText("ptsname");
        Close();
        return false;
    }
    m_strDevice = szName;
    m_hKeep = open(szName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_hKeep < 0) {
        strError = ErrorText("cannot open " + m_strDevice);
        Close();
        return false;
    }
    MakeRaw(m_hKeep, m_nBaud);
    m_hWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_hWatch >= 0)
        inotify_add_watch(m_hWatch, szName, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    if (!MakeLink(strLink, strError)) {
        Close();
        return false;
    }
    return true;
}

bool CPtyEndpoint::MakeLink(const std::string& strLink, std::string& strError)
{
    struct stat info;
    if (lstat(strLink.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        strError = strLink + " exists and is not a symbolic link";
        return false;
    }
    // A new link renamed over the old one: the path never dangles half-made.
    std::string strTemp = strLink + ".new" + std::to_string(getpid());
    unlink(strTemp.c_str());
    if (symlink(m_strDevice.c_str(), strTemp.c_str()) != 0 || rename(strTemp.c_str(), strLink.c_str()) != 0) {
        strError = ErrorText("cannot make the link " + strLink);
        unlink(strTemp.c_str());
        return false;
    }
    m_strLink = strLink;
    return true;
}

void CPtyEndpoint::RemoveLink()
{
    if (m_strLink.empty())
        return;
    char szTarget[PATH_MAX];
    ssize_t n = readlink(m_strLink.c_str(), szTarget, sizeof szTarget - 1);
    // Only our own link: another simulator may have taken the path since.
    if (n > 0 && m_strDevice == std::string(szTarget, static_cast<size_t>(n)))
        unlink(m_strLink.c_str());
    m_strLink.clear();
}

size_t CPtyEndpoint::Read(uint8_t* pBuffer, size_t nSize)
{
    if (m_hMaster < 0)
        return 0;
    for (;;) {
        ssize_t n = read(m_hMaster, pBuffer, nSize);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

size_t CPtyEndpoint::Write(const uint8_t* pBytes, size_t nCount)
{
    size_t nDone = 0;
    while (m_hMaster >= 0 && nDone < nCount) {
        ssize_t n = write(m_hMaster, pBytes + nDone, nCount - nDone);
        if (n > 0)
            nDone += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return nDone;
}

uint32_t CPtyEndpoint::HostBaud() const
{
    struct termios settings;
    if (m_hKeep < 0 || tcgetattr(m_hKeep, &settings) != 0)
        return 0;
    const speed_t code = cfgetospeed(&settings);
    for (const CSpeed& speed : g_speeds)
        if (speed.code == code)
            return speed.nBaud;
    // A rate without a code, set through termios2.
    return TtyBaud(m_hKeep);
}

std::vector<bool> CPtyEndpoint::TakeHostEvents()
{
    std::vector<bool> events;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = m_hWatch >= 0 ? read(m_hWatch, buffer, sizeof buffer) : -1;
        if (n <= 0)
            return events;
        for (char* p = buffer; p < buffer + n;) {
            auto* pEvent = reinterpret_cast<struct inotify_event*>(p);
            if (pEvent->mask & IN_OPEN)
                events.push_back(true);
            if (pEvent->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                events.push_back(false);
            p += sizeof(struct inotify_event) + pEvent->len;
        }
    }
}

void CPtyEndpoint::RestoreLine()
{
    if (m_hKeep < 0)
        return;
    MakeRaw(m_hKeep, m_nBaud);
    tcflush(m_hKeep, TCIFLUSH);
}

void CPtyEndpoint::HangUp()
{
    RemoveLink();
    if (m_hKeep >= 0)
        close(m_hKeep);
    if (m_hMaster >= 0)
        close(m_hMaster);
    m_hKeep = m_hMaster = -1;
}

void CPtyEndpoint::Close()
{
    HangUp();
    if (m_hWatch >= 0)
        close(m_hWatch);
    m_hWatch = -1;
}
