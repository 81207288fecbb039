// The serial port on POSIX termios. The descriptor stays non-blocking: every
// wait is a poll on the port and on the abort descriptor, against one
// deadline per read on the monotonic clock. The poll returns once the bytes
// a read still waits for have come (VMIN with VTIME 0 sets when the line
// discipline reports the port readable). The kernel still wakes a thread
// polling the port at every piece that comes (a USB packet, a FIFO's worth)
// only to find too few bytes and sleep again: 25 wake-ups for a 256-byte
// answer at 115200. So while the rest of an answer surely needs longer on
// the line, the read sleeps without watching the port; it never sleeps past
// the earliest moment the answer's last byte could come.
//
// Every system call costs the tool more than the work around it, and a
// download makes a few for each frame. So a read takes with its answer what
// follows it, if anything, and holds that for the next read; an answer taken
// to its end with nothing behind it leaves nothing for the purge to discard,
// which then asks the driver nothing. Just after a write the read does not
// look before it waits: the answer is still on its way.
#include "link/SerialPort.h"

#include "base/TtyBaud.h"
#include "link/AdapterLatency.h"

#include <linux/serial.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds READ_TIMEOUT_CONSTANT{500};
constexpr std::chrono::milliseconds READ_TIMEOUT_PER_BYTE{1};
// The most bytes VMIN can name.
constexpr uint32_t MOST_WAKE_BYTES = 255;
// 8E1: start, 8 data, parity and stop bits.
constexpr uint64_t BITS_PER_BYTE = 11;
// What a read may find handed over at once rather than at the line's pace:
// bytes an adapter or a FIFO held before the read looked (up to a small USB
// packet), a millisecond of delivery, and a chip's clock 3 % fast (its
// bootloader takes up to 2.5 %).
constexpr uint32_t HELD_BYTES = 32;
constexpr std::chrono::microseconds DELIVERY_SLACK{1000};
constexpr uint64_t PACE_PERCENT = 97;
// Pieces come about every millisecond: a shorter sleep spares at most one
// piece's wake-up and costs its own.
constexpr std::chrono::microseconds SHORTEST_LINE_SLEEP{2000};
// A terminal hands over at most this many bytes in one read while VMIN asks
// for more: a read that returns fewer has surely emptied the queue.
constexpr ssize_t TTY_READ_PIECE = 64;

struct CSpeed
{
    uint32_t nBaud;
    speed_t code;
};

constexpr CSpeed g_speeds[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

// B0 for a rate termios has no code for: termios2 sets that one.
speed_t SpeedCode(uint32_t nBaud)
{
    for (const CSpeed& speed : g_speeds)
        if (speed.nBaud == nBaud)
            return speed.code;
    return B0;
}

// A rate with a termios code goes the way every driver knows; any other
// through termios2.
bool SetLineRate(int hFd, uint32_t nBaud)
{
    const speed_t speed = SpeedCode(nBaud);
    if (speed == B0)
        return SetTtyBaud(hFd, nBaud);
    struct termios settings;
    if (tcgetattr(hFd, &settings) != 0)
        return false;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return tcsetattr(hFd, TCSANOW, &settings) == 0;
}

// A pseudo-terminal answers ENOTTY: it has no modem lines.
bool SetModemLine(int hFd, int nLine, bool bActive)
{
    return ioctl(hFd, bActive ? TIOCMBIS : TIOCMBIC, &nLine) == 0;
}

// Lines set for the board stay as set when the port closes: the hang-up on
// close would drop DTR and RTS, and with an inverted reset line hold the chip
// in reset again. A port whose lines are never moved keeps its setting.
void KeepLinesAtClose(int hFd)
{
    struct termios settings;
    if (tcgetattr(hFd, &settings) == 0 && (settings.c_cflag & HUPCL)) {
        settings.c_cflag &= ~HUPCL;
        tcsetattr(hFd, TCSANOW, &settings);
    }
}

// What `setserial low_latency` does: the FTDI driver then sends a short
// answer after 1 ms instead of its latency timer. The old flags, or -1 when
// the driver has none (a pseudo-terminal) or nothing changed.
int RequestLowLatency(int hFd)
{
    serial_struct serial{};
    if (ioctl(hFd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return -1;
    const int nOld = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(hFd, TIOCSSERIAL, &serial) == 0 ? nOld : -1;
}

void RestoreSerialFlags(int hFd, int nFlags)
{
    serial_struct serial{};
    if (nFlags < 0 || ioctl(hFd, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags = nFlags;
    ioctl(hFd, TIOCSSERIAL, &serial);
}

enum class EWait { Ready, HangUp, TimedOut, Aborted, Failed };

// Waits until hFd shows nEvents or a hang-up, the abort descriptor is
// signalled, or the time runs out (no time-out when pTimeout is null).
EWait WaitFor(int hFd, short nEvents, int hAbortFd, const timespec* pTimeout)
{
    pollfd fds[2] = {{hFd, nEvents, 0}, {hAbortFd, POLLIN, 0}};
    int n = ppoll(fds, 2, pTimeout, nullptr);
    if (n < 0)
        return errno == EINTR ? EWait::Ready : EWait::Failed;
    if (n == 0)
        return EWait::TimedOut;
    if (fds[1].revents)
        return EWait::Aborted;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return EWait::HangUp;
    return EWait::Ready;
}

// The group the operator could join to open the device: one that may read
// and write it and is not root's. "" when there is none.
std::string DeviceGroup(const std::string& strDevice)
{
    struct stat st;
    if (stat(strDevice.c_str(), &st) != 0 || st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return "";
    struct group entry;
    struct group* pFound = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &pFound) != 0 || !pFound)
        return std::to_string(st.st_gid);
    return pFound->gr_name;
}

// "name (pid n)" of another process with the device open, "" when none is
// found (or its descriptors may not be looked at).
std::string ProgramHolding(const std::string& strDevice)
{
    char szReal[PATH_MAX];
    if (!realpath(strDevice.c_str(), szReal))
        return "";
    const std::string strSelf = std::to_string(getpid());
    DIR* pProc = opendir("/proc");
    if (!pProc)
        return "";
    std::string strHolder;
    while (const dirent* pEntry = readdir(pProc)) {
        std::string strPid = pEntry->d_name;
        if (strPid.find_first_not_of("0123456789") != std::string::npos || strPid == strSelf)
            continue;
        std::string strFds = "/proc/" + strPid + "/fd";
        DIR* pFds = opendir(strFds.c_str());
        if (!pFds)
            continue;
        bool bHolds = false;
        while (const dirent* pFd = readdir(pFds)) {
            char szTarget[PATH_MAX];
            ssize_t n = readlink((strFds + "/" + pFd->d_name).c_str(), szTarget, sizeof szTarget - 1);
            if (n > 0 && std::string(szTarget, static_cast<size_t>(n)) == szReal) {
                bHolds = true;
                break;
            }
        }
        closedir(pFds);
        if (bHolds) {
            std::string strName;
            std::getline(std::ifstream("/proc/" + strPid + "/comm"), strName);
            strHolder = strName + " (pid " + strPid + ")";
            break;
        }
    }
    closedir(pProc);
    return strHolder;
}

CPortError OpenError(const std::string& strDevice, int nErrno)
{
    switch (nErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return {EPortError::Missing, strDevice, ""};
    case EACCES:
    case EPERM:
        return {EPortError::Permission, strDevice, DeviceGroup(strDevice)};
    case EBUSY:
        return {EPortError::Busy, strDevice, ProgramHolding(strDevice)};
    default:
        return {EPortError::Other, strDevice, std::generic_category().message(nErrno)};
    }
}

timespec ToTimespec(Clock::duration remaining)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}
}

CSerialPort::CSerialPort()
    : m_hComm(-1), m_hAbortFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_nSavedSerialFlags(-1), m_bCountedWakes(false),
      m_nWakeBytes(1), m_nLineBaud(0), m_held{}, m_nHeld(0), m_nHeldAt(0), m_bWrote(false), m_bDrained(false),
      m_bOpen(0), m_nPort(1), m_nBaud(115200), m_bAborted(false)
{
}

CSerialPort::~CSerialPort()
{
    Close();
    if (m_hAbortFd >= 0)
        close(m_hAbortFd);
}

struct termios CSerialPort::MakeLineSettings(const struct termios& current, uint32_t nBaud)
{
    struct termios settings = current;
    // Raw bytes both ways: 0x11 and 0x13 are command bytes, not XON/XOFF,
    // and no CR/LF is mapped, stripped or marked.
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY |
                          IMAXBEL);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARODD | CMSPAR | CRTSCTS);
    settings.c_cflag |= CS8 | PARENB | CLOCAL | CREAD;
    // On the non-blocking descriptor an empty queue then reads as EAGAIN,
    // so read() = 0 means a hang-up only; poll does the waiting.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    speed_t speed = SpeedCode(nBaud);
    if (speed != B0) {
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
    }
    return settings;
}

int CSerialPort::Open(const char* pszName, uint32_t nBaud)
{
    std::string strDevice;
    if (const int nStarted = StartOpen(pszName, nBaud, strDevice); nStarted >= 0)
        return nStarted;
    int hFd = open(strDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (hFd < 0) {
        m_lastError = OpenError(strDevice, errno);
        return 0;
    }
    // Only a device is a port: a file or a FIFO named by mistake would take the chip's bytes.
    struct stat info;
    if (fstat(hFd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        close(hFd);
        m_lastError = {EPortError::NotSerial, strDevice, ""};
        return 0;
    }
    // The port is ours alone: another program holding it makes us fail.
    if (flock(hFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(hFd);
        m_lastError = {EPortError::Busy, strDevice, ProgramHolding(strDevice)};
        return 0;
    }
    ioctl(hFd, TIOCEXCL);
    // No modem line is moved here: on a board wired for boot entry any
    // change is a reset. The boot lines, when asked for, set them next.
    // Set-up failures are not fatal: a pseudo-terminal refuses the modem
    // lines and parity and still carries the bytes.
    struct termios current;
    bool bRateSet = false;
    if (tcgetattr(hFd, &current) == 0) {
        struct termios settings = MakeLineSettings(current, nBaud);
        bRateSet = tcsetattr(hFd, TCSANOW, &settings) == 0;
    }
    // A rate without a termios code goes through termios2.
    if (SpeedCode(nBaud) == B0)
        bRateSet = SetTtyBaud(hFd, nBaud);
    m_nLineBaud = bRateSet ? nBaud : 0;
    m_nSavedSerialFlags = RequestLowLatency(hFd);
    m_latencyMs = ReadLatencyTimer(strDevice);
    // An FTDI adapter (the one kind with a latency timer) sends its bytes in
    // USB packets, so a plain wait wakes once per packet already; and its
    // driver turns every termios change, VMIN alone too, into a control
    // transfer on the bus. Everywhere else (a UART, CDC-ACM, a
    // pseudo-terminal) a VMIN change stays in the kernel.
    m_bCountedWakes = !m_latencyMs;
    m_nWakeBytes = 1;
    m_readMinimum.Forget();
    ForgetQueue();
    tcflush(hFd, TCIOFLUSH);
    m_hComm = hFd;
    m_bOpen = 1;
    return 1;
}

int CSerialPort::Close()
{
    if (m_bOpen && m_hComm >= 0) {
        // The driver's setting is the machine's, not ours to leave changed.
        RestoreSerialFlags(m_hComm, m_nSavedSerialFlags);
        m_nSavedSerialFlags = -1;
        ioctl(m_hComm, TIOCNXCL);
        close(m_hComm);
        m_hComm = -1;
    }
    m_bOpen = 0;
    m_latencyMs.reset();
    ForgetQueue();
    return 1;
}

int CSerialPort::Read(void* pBuffer, uint32_t nCount)
{
    const std::chrono::milliseconds timeout = READ_TIMEOUT_CONSTANT + READ_TIMEOUT_PER_BYTE * nCount;
    return ReadWithin(pBuffer, nCount, static_cast<uint32_t>(timeout.count()));
}

int CSerialPort::ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis)
{
    if (m_bAborted || !m_bOpen || m_hComm < 0)
        return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nMillis);
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    uint32_t nGot = TakeHeld(pBytes, nCount);
    // A wait that watches the port ends at once when enough is queued; only
    // the line's sleep must know first what has come.
    bool bLook = !m_bWrote;
    m_bWrote = false;
    m_bDrained = false;
    // After a hang-up or at the deadline what is queued is taken, and no more waited for.
    bool bLastRead = false;
    while (nGot < nCount) {
        // Asleep through the line's time the port is not watched (events
        // 0): only a hang-up, the abort or the time ends the sleep.
        const Clock::duration sure = m_bCountedWakes ? Clock::duration(SureLineTime(nCount - nGot, m_nLineBaud))
                                                     : Clock::duration::zero();
        const bool bLineSleep = sure >= SHORTEST_LINE_SLEEP;
        if (bLook || bLineSleep) {
            bool bDrained = false;
            ssize_t n = ReadQueued(pBytes + nGot, nCount - nGot, bDrained);
            if (n > 0) {
                nGot += static_cast<uint32_t>(n);
                m_bDrained = bDrained && nGot == nCount;
                bLook = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // read() = 0 or an error such as EIO: the device or the peer is gone.
            if (n == 0 || errno != EAGAIN || bLastRead)
                break;
        }
        bLook = true;
        Clock::duration remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero())
            break;
        WakeAfter(nCount - nGot);
        timespec timeout = ToTimespec(bLineSleep ? std::min(sure, remaining) : remaining);
        EWait wait = WaitFor(m_hComm, bLineSleep ? 0 : POLLIN, m_hAbortFd, &timeout);
        if (wait == EWait::Aborted || wait == EWait::Failed)
            break;
        if (bLineSleep && wait == EWait::TimedOut)
            continue;
        bLastRead = wait != EWait::Ready;
    }
    return static_cast<int>(nGot);
}

uint32_t CSerialPort::TakeHeld(uint8_t* pDest, uint32_t nMissing)
{
    const uint32_t nTaken = std::min(nMissing, m_nHeld);
    std::memcpy(pDest, m_held + m_nHeldAt, nTaken);
    m_nHeld -= nTaken;
    m_nHeldAt = m_nHeld ? m_nHeldAt + nTaken : 0;
    return nTaken;
}

ssize_t CSerialPort::ReadQueued(uint8_t* pDest, uint32_t nMissing, bool& bDrained)
{
    // Only when nothing is held: the held bytes come first.
    iovec parts[2] = {{pDest, nMissing}, {m_held, m_nHeld ? 0 : sizeof m_held}};
    const ssize_t n = readv(m_hComm, parts, 2);
    if (n <= 0)
        return n;
    // Fewer than asked for and than a piece: nothing was left behind.
    bDrained = n <= static_cast<ssize_t>(nMissing) && n < TTY_READ_PIECE;
    if (n <= static_cast<ssize_t>(nMissing))
        return n;
    m_nHeld = static_cast<uint32_t>(n) - nMissing;
    m_nHeldAt = 0;
    return nMissing;
}

void CSerialPort::ForgetQueue()
{
    m_nHeld = 0;
    m_nHeldAt = 0;
    m_bWrote = false;
    m_bDrained = false;
}

std::chrono::microseconds CSerialPort::SureLineTime(uint32_t nBytes, uint32_t nBaud)
{
    if (nBaud == 0 || nBytes <= HELD_BYTES)
        return std::chrono::microseconds::zero();
    const std::chrono::microseconds line{(nBytes - HELD_BYTES) * BITS_PER_BYTE * 1000000 * PACE_PERCENT / 100 / nBaud};
    return std::max(line - DELIVERY_SLACK, std::chrono::microseconds::zero());
}

void CSerialPort::WakeAfter(uint32_t nBytes)
{
    const uint32_t nWake = std::min(nBytes, MOST_WAKE_BYTES);
    if (!m_bCountedWakes || nWake == m_nWakeBytes)
        return;
    // Refused, the poll wakes at every byte that comes: slower, still right.
    if (m_readMinimum.Set(m_hComm, static_cast<uint8_t>(nWake)))
        m_nWakeBytes = nWake;
}

int CSerialPort::Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten)
{
    if (m_bAborted || !m_bOpen || m_hComm < 0)
        return 0;
    const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
    uint32_t nSent = 0;
    m_bWrote = true;
    m_bDrained = false;
    while (nSent < nCount) {
        ssize_t n = write(m_hComm, pBytes + nSent, nCount - nSent);
        if (n > 0) {
            nSent += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            break;
        // Writes have no time-out; only the abort ends the wait.
        if (WaitFor(m_hComm, POLLOUT, m_hAbortFd, nullptr) != EWait::Ready)
            break;
    }
    if (pWritten)
        *pWritten = nSent;
    return nSent == nCount ? 1 : 0;
}

int CSerialPort::Purge()
{
    if (m_bAborted || !m_bOpen || m_hComm < 0)
        return 0;
    // The last answer was taken to its end and nothing went out since.
    if (m_bDrained)
        return 1;
    m_nHeld = 0;
    m_nHeldAt = 0;
    // Nothing waiting either way: the flush would discard nothing, and on a
    // pseudo-terminal it costs the peer a wake-up per frame.
    int nIn = 0, nOut = 0;
    if (ioctl(m_hComm, FIONREAD, &nIn) == 0 && ioctl(m_hComm, TIOCOUTQ, &nOut) == 0 && nIn == 0 && nOut == 0)
        return 1;
    return tcflush(m_hComm, TCIOFLUSH) == 0 ? 1 : 0;
}

bool CSerialPort::SetLine(EModemLine eLine, bool bAsserted)
{
    if (!m_bOpen || m_hComm < 0)
        return false;
    m_readMinimum.Forget();
    // A reset through the lines may make the board talk.
    m_bDrained = false;
    KeepLinesAtClose(m_hComm);
    return SetModemLine(m_hComm, eLine == EModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS, bAsserted);
}

bool CSerialPort::SetBaud(uint32_t nBaud)
{
    if (!m_bOpen || m_hComm < 0)
        return false;
    m_readMinimum.Forget();
    if (!SetLineRate(m_hComm, nBaud))
        return false;
    ForgetQueue();
    tcflush(m_hComm, TCIOFLUSH);
    m_nBaud = nBaud;
    m_nLineBaud = nBaud;
    return true;
}

void CSerialPort::Abort()
{
    m_bAborted = true;
    // The descriptor stays readable, so every later wait ends at once too.
    uint64_t nOne = 1;
    if (m_hAbortFd >= 0 && write(m_hAbortFd, &nOne, sizeof nOne) < 0) {
        // Nothing to do: the flag alone still stops every later call.
    }
}
