// The port operations the bootloader link runs on, plus the abort that
// the worker's stop uses. CSerialPort is the real one; tests use fakes.
#pragma once

#include "link/PortError.h"

#include <cstdint>
#include <optional>

// The adapter's modem-control outputs; boards wire them to NRST and BOOT0.
enum class EModemLine { Dtr, Rts };

class CSerialLink
{
public:
    virtual ~CSerialLink() = default;

    // 1 when the port is open afterwards, 0 when opening failed.
    virtual int Open(const char* pszName, uint32_t nBaud) = 0;
    // Always 1; harmless on a closed port.
    virtual int Close() = 0;
    // Number of bytes read, 0..nCount; waits at most 500 ms + 1 ms per byte asked for.
    virtual int Read(void* pBuffer, uint32_t nCount) = 0;
    // As Read, but waits at most nMillis ms in all: a short probe.
    virtual int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis) = 0;
    // Non-zero when all bytes were sent; 0 on a closed port. pWritten may be null.
    virtual int Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten) = 0;
    // Discards both queues.
    virtual int Purge() = 0;
    // Asserts or clears one modem line; false when the port has no such
    // line (a pseudo-terminal) or is closed.
    virtual bool SetLine(EModemLine eLine, bool bAsserted) = 0;
    // Sets the open port to another rate, the queues emptied; false when it
    // cannot (closed, or a link without rates).
    virtual bool SetBaud(uint32_t /*nBaud*/) { return false; }

    // Thread-safe, called by the stopping thread when the worker's grace
    // time has run out: a blocked Read or Write returns at once, and every
    // later Read, Write and Purge returns 0 without waiting.
    virtual void Abort() = 0;

    // Why the last Open returned 0. None after a successful Open, and from a
    // link that cannot tell.
    virtual CPortError LastOpenError() const { return {}; }
    // How long the open port's USB adapter holds a short answer, in ms, as
    // its driver reports it; none where it cannot tell (no such adapter).
    virtual std::optional<uint32_t> AdapterLatencyMs() const { return std::nullopt; }
};
