// The serial port on the Windows communications API. The handle is opened
// for overlapped I/O only so that the stop of a worker can wake a read or a
// write that is waiting: each call still waits for its own end, under the
// same time-outs, as a synchronous call would.
#include "link/SerialPort.h"

#include "link/AdapterLatency.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace
{
constexpr DWORD PURGE_ALL = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD QUEUE_SIZE = 1024;

// Clears fOutxCtsFlow, fOutxDsrFlow, fOutX and fInX in the DCB's bit-field
// word; the driver's other flags stay.
constexpr uint32_t DCB_FLAG_MASK = 0xFFFFFCF3;
// fDtrControl (bits 4-5) and fRtsControl (bits 12-13). A board wired for
// boot entry must not see its lines move at open: a line the driver holds
// as set stays so, and only a handshake is made a plain raised line.
constexpr int DTR_SHIFT = 4;
constexpr int RTS_SHIFT = 12;
constexpr uint32_t LINE_CONTROL = 3;
constexpr uint32_t LINE_ENABLE = 1;

uint32_t LineHeldAsItIs(uint32_t nFlags, int nShift)
{
    const uint32_t nControl = (nFlags >> nShift) & LINE_CONTROL;
    if (nControl <= LINE_ENABLE)
        return nFlags;
    return (nFlags & ~(LINE_CONTROL << nShift)) | (LINE_ENABLE << nShift);
}
constexpr size_t DCB_FLAGS_OFFSET = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == DCB_FLAGS_OFFSET + sizeof(uint32_t), "DCB bit-fields are one 32-bit word");
static_assert(sizeof(DCB) == 28, "DCBlength is 28");

HANDLE AsHandle(void* h)
{
    return static_cast<HANDLE>(h);
}

// Waits until the read or write started on ov has ended, or the abort
// event is set, which cancels it. bStarted and the last error are what
// ReadFile or WriteFile left. False when the I/O failed or was cancelled.
bool FinishIo(HANDLE hComm, OVERLAPPED& ov, HANDLE hAbort, BOOL bStarted, DWORD& dwDone)
{
    dwDone = 0;
    if (!bStarted && GetLastError() != ERROR_IO_PENDING)
        return false;
    if (!bStarted) {
        HANDLE waits[2] = {ov.hEvent, hAbort};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            CancelIoEx(hComm, &ov);
    }
    return GetOverlappedResult(hComm, &ov, &dwDone, TRUE) != FALSE;
}

// COM10 and above exist only in the device namespace: "COM12" alone names
// no device, "\\.\COM12" does. COM1..COM9 go through as they are.
std::string CreateFileName(const std::string& strName)
{
    std::optional<int> nNumber = ComPortNumber(strName);
    return nNumber && *nNumber >= 10 ? "\\\\.\\COM" + std::to_string(*nNumber) : strName;
}

// A port another program has open refuses with "access denied" (or a
// sharing violation): on Windows that means busy, not a missing right.
CPortError OpenError(const std::string& strName, DWORD dwError)
{
    switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
        return {EPortError::Missing, strName, ""};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return {EPortError::Busy, strName, ""};
    default:
        return {EPortError::Other, strName, "오류 " + std::to_string(dwError)};
    }
}

// A read waits nConstant ms plus nPerByte ms per byte asked for; writes never time out.
void SetReadTimeouts(HANDLE hComm, DWORD nPerByte, DWORD nConstant)
{
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = nPerByte;
    timeouts.ReadTotalTimeoutConstant = nConstant;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(hComm, &timeouts);
}

void SetUpLine(HANDLE hComm, uint32_t nBaud)
{
    SetReadTimeouts(hComm, 1, 500);

    DCB dcb = {};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(hComm, &dcb);
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = nBaud;
    dcb.ByteSize = 8;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    uint32_t nFlags;
    std::memcpy(&nFlags, reinterpret_cast<const char*>(&dcb) + DCB_FLAGS_OFFSET, sizeof nFlags);
    nFlags = LineHeldAsItIs(LineHeldAsItIs(nFlags & DCB_FLAG_MASK, DTR_SHIFT), RTS_SHIFT);
    std::memcpy(reinterpret_cast<char*>(&dcb) + DCB_FLAGS_OFFSET, &nFlags, sizeof nFlags);
    SetCommState(hComm, &dcb);

    SetupComm(hComm, QUEUE_SIZE, QUEUE_SIZE);
    PurgeComm(hComm, PURGE_ALL);
}
}

CSerialPort::CSerialPort()
    : m_hComm(INVALID_HANDLE_VALUE), m_hAbortEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hIoEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_bOpen(0), m_nPort(1), m_nBaud(115200),
      m_bAborted(false)
{
}

CSerialPort::~CSerialPort()
{
    Close();
    for (void* hEvent : {m_hAbortEvent, m_hIoEvent})
        if (hEvent)
            CloseHandle(AsHandle(hEvent));
}

int CSerialPort::Open(const char* pszName, uint32_t nBaud)
{
    std::string strDevice;
    if (const int nStarted = StartOpen(pszName, nBaud, strDevice); nStarted >= 0)
        return nStarted;
    std::string strFile = CreateFileName(strDevice);
    HANDLE hComm = CreateFileA(strFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (hComm == INVALID_HANDLE_VALUE) {
        m_lastError = OpenError(strDevice, GetLastError());
        return 0;
    }
    // Only a device is a port: a file or a pipe named by mistake would take the chip's bytes.
    const DWORD dwType = GetFileType(hComm);
    if (dwType == FILE_TYPE_DISK || dwType == FILE_TYPE_PIPE) {
        CloseHandle(hComm);
        m_lastError = {EPortError::NotSerial, strDevice, ""};
        return 0;
    }
    // Set-up failures are not fatal: the port counts as open.
    SetUpLine(hComm, nBaud);
    m_latencyMs = FtdiLatencyTimer(strDevice);
    m_hComm = hComm;
    m_bOpen = 1;
    return 1;
}

bool CSerialPort::SetBaud(uint32_t nBaud)
{
    if (!m_bOpen || m_hComm == INVALID_HANDLE_VALUE)
        return false;
    DCB dcb = {};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(AsHandle(m_hComm), &dcb))
        return false;
    dcb.BaudRate = nBaud;
    if (!SetCommState(AsHandle(m_hComm), &dcb))
        return false;
    PurgeComm(AsHandle(m_hComm), PURGE_ALL);
    m_nBaud = nBaud;
    return true;
}

int CSerialPort::Close()
{
    if (m_bOpen && m_hComm != INVALID_HANDLE_VALUE) {
        // The lines stay as the run left them (an exit sequence's reset released).
        CloseHandle(AsHandle(m_hComm));
        m_hComm = INVALID_HANDLE_VALUE;
    }
    m_bOpen = 0;
    m_latencyMs.reset();
    return 1;
}

int CSerialPort::Read(void* pBuffer, uint32_t nCount)
{
    if (m_bAborted || !m_bOpen || m_hComm == INVALID_HANDLE_VALUE || !m_hIoEvent || !m_hAbortEvent)
        return 0;
    DWORD dwErrors = 0;
    COMSTAT status;
    ClearCommError(AsHandle(m_hComm), &dwErrors, &status);
    OVERLAPPED ov = {};
    ov.hEvent = AsHandle(m_hIoEvent);
    ResetEvent(ov.hEvent);
    BOOL bStarted = ReadFile(AsHandle(m_hComm), pBuffer, nCount, nullptr, &ov);
    DWORD dwGot = 0;
    FinishIo(AsHandle(m_hComm), ov, AsHandle(m_hAbortEvent), bStarted, dwGot);
    return static_cast<int>(dwGot <= nCount ? dwGot : nCount);
}

int CSerialPort::ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis)
{
    if (!m_bOpen || m_hComm == INVALID_HANDLE_VALUE)
        return 0;
    SetReadTimeouts(AsHandle(m_hComm), 0, nMillis);
    const int nGot = Read(pBuffer, nCount);
    SetReadTimeouts(AsHandle(m_hComm), 1, 500);
    return nGot;
}

int CSerialPort::Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten)
{
    if (m_bAborted || !m_bOpen || m_hComm == INVALID_HANDLE_VALUE || !m_hIoEvent || !m_hAbortEvent)
        return 0;
    OVERLAPPED ov = {};
    ov.hEvent = AsHandle(m_hIoEvent);
    ResetEvent(ov.hEvent);
    BOOL bStarted = WriteFile(AsHandle(m_hComm), pBuffer, nCount, nullptr, &ov);
    DWORD dwWritten = 0;
    bool bOk = FinishIo(AsHandle(m_hComm), ov, AsHandle(m_hAbortEvent), bStarted, dwWritten);
    if (pWritten)
        *pWritten = dwWritten;
    return bOk ? 1 : 0;
}

int CSerialPort::Purge()
{
    if (m_bAborted)
        return 0;
    return PurgeComm(AsHandle(m_hComm), PURGE_ALL);
}

bool CSerialPort::SetLine(EModemLine eLine, bool bAsserted)
{
    if (!m_bOpen || m_hComm == INVALID_HANDLE_VALUE)
        return false;
    return EscapeCommFunction(AsHandle(m_hComm), ModemLineFunction(eLine, bAsserted)) != FALSE;
}

unsigned long CSerialPort::ModemLineFunction(EModemLine eLine, bool bAsserted)
{
    if (eLine == EModemLine::Dtr)
        return bAsserted ? SETDTR : CLRDTR;
    return bAsserted ? SETRTS : CLRRTS;
}

void CSerialPort::Abort()
{
    // The flag stops every later call; the event, which stays set, ends
    // the wait of a read or write under way or about to start.
    m_bAborted = true;
    if (m_hAbortEvent)
        SetEvent(AsHandle(m_hAbortEvent));
}
