// One serial port, set up for the STM32 bootloader: 8 data bits, even
// parity, one stop bit, no flow control. The modem lines move only when
// SetLine asks, and the close leaves them as they are (Linux: no hang-up on
// close once a line was moved; Windows: the driver's DTR and RTS settings are
// kept at open). On Linux the driver is asked for low latency while open.
#pragma once

#include "link/SerialLink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#ifndef _WIN32
#include "link/TtyReadMinimum.h"

#include <sys/types.h>
#include <termios.h>
#endif

class CSerialPort : public CSerialLink
{
public:
    CSerialPort();
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // pszName: a device path, or "COMn" as DefaultPortDevice opens it.
    int Open(const char* pszName, uint32_t nBaud) override;
    int Close() override;
    int Read(void* pBuffer, uint32_t nCount) override;
    int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis) override;
    int Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten) override;
    int Purge() override;
    bool SetLine(EModemLine eLine, bool bAsserted) override;
    bool SetBaud(uint32_t nBaud) override;
    void Abort() override;
    CPortError LastOpenError() const override { return m_lastError; }
    std::optional<uint32_t> AdapterLatencyMs() const override { return m_latencyMs; }

    bool IsOpen() const { return m_bOpen != 0; }
    int GetPortNumber() const { return m_nPort; }
    uint32_t GetBaud() const { return m_nBaud; }

#ifdef _WIN32
    // The EscapeCommFunction code that sets eLine so.
    static unsigned long ModemLineFunction(EModemLine eLine, bool bAsserted);
#else
    // The line settings Open asks for, made from what the driver reported.
    static struct termios MakeLineSettings(const struct termios& current, uint32_t nBaud);
    // How long nBytes still to come surely take at nBaud, allowing for
    // bytes held back and handed over at once; 0 when too few (or no rate).
    static std::chrono::microseconds SureLineTime(uint32_t nBytes, uint32_t nBaud);
#endif

private:
    // What every platform's Open does first: 1 when the port is open already,
    // 0 with the reason when there is no name, else -1 and the device to open.
    int StartOpen(const char* pszName, uint32_t nBaud, std::string& strDevice);
#ifndef _WIN32
    // Sets VMIN so that the next poll wakes once nBytes are queued (at most 255).
    void WakeAfter(uint32_t nBytes);
    // Bytes held from an earlier read: as many as pDest takes.
    uint32_t TakeHeld(uint8_t* pDest, uint32_t nMissing);
    // One read of what is queued: up to nMissing bytes into pDest, and what
    // follows them into the held bytes. -1 with errno as read() sets it.
    ssize_t ReadQueued(uint8_t* pDest, uint32_t nMissing, bool& bDrained);
    // Nothing in the port is left over from before: the held bytes dropped, nothing written yet.
    void ForgetQueue();
#endif
#ifdef _WIN32
    void* m_hComm;          // HANDLE, INVALID_HANDLE_VALUE when closed
    void* m_hAbortEvent;    // manual-reset event, set once Abort was called
    void* m_hIoEvent;       // completion of the one read or write under way
#else
    int m_hComm;            // file descriptor, -1 when closed
    int m_hAbortFd;         // eventfd, readable once Abort was called
    int m_nSavedSerialFlags;    // the driver's flags before low latency was asked for; -1: nothing to put back
    bool m_bCountedWakes;       // whether VMIN follows the bytes a read waits for
    uint32_t m_nWakeBytes;      // VMIN as last set: a poll wakes once that many bytes are queued
    uint32_t m_nLineBaud;       // the rate the line was set to; 0 when unknown
    CTtyReadMinimum m_readMinimum;
    uint8_t m_held[16];         // bytes read past the end of an answer, for the next read unless purged
    uint32_t m_nHeld;
    uint32_t m_nHeldAt;         // the first of them not taken yet
    bool m_bWrote;              // nothing read since the last write
    bool m_bDrained;            // the last read took its answer to the end and nothing was behind it; nothing written since
#endif
    int m_bOpen;
    CPortError m_lastError;
    int m_nPort;
    uint32_t m_nBaud;
    std::optional<uint32_t> m_latencyMs;
    std::atomic<bool> m_bAborted;
};

// "COMn" -> the device mapped for it, else /dev/ttyS(n-1); a path ("/...") unchanged.
// Windows: the name unchanged.
#include "link/PortName.h"
