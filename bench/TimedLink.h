// A serial link that times what the host spends in each port operation,
// to tell the host's share of a download from the wire's and the chip's.
#pragma once

#include "link/SerialLink.h"

#include <atomic>
#include <cstdint>

struct COperationTime
{
    std::atomic<uint64_t> nCalls{0};
    std::atomic<uint64_t> nNanos{0};

    void Add(uint64_t nSpent)
    {
        nCalls.fetch_add(1, std::memory_order_relaxed);
        nNanos.fetch_add(nSpent, std::memory_order_relaxed);
    }
    double MicrosEach() const { return nCalls ? static_cast<double>(nNanos) / 1000.0 / static_cast<double>(nCalls) : 0.0; }
};

class CTimedLink : public CSerialLink
{
public:
    explicit CTimedLink(CSerialLink& inner) : m_inner(inner) {}

    int Open(const char* pszName, uint32_t nBaud) override;
    int Close() override;
    int Read(void* pBuffer, uint32_t nCount) override;
    int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis) override;
    int Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten) override;
    int Purge() override;
    bool SetLine(EModemLine eLine, bool bAsserted) override { return m_inner.SetLine(eLine, bAsserted); }
    void Abort() override { m_inner.Abort(); }

    COperationTime m_open;
    COperationTime m_read;
    COperationTime m_write;
    COperationTime m_purge;
    // From the end of one Read to the start of the next port operation: the host's own work between frames.
    COperationTime m_between;

private:
    uint64_t Now() const;
    void MarkStart();

    CSerialLink& m_inner;
    uint64_t m_nLastReadEnd = 0;
};
