// The in-process simulated chip as a serial link: what the host writes goes
// byte by byte into the bootloader, what it answers waits to be read. No
// time passes; Busy steps are skipped.
#pragma once

#include "link/SerialLink.h"
#include "sim/Bootloader.h"

#include <deque>

class CSimCoreLink : public CSerialLink
{
public:
    explicit CSimCoreLink(const CChipConfig& config) : m_chip(config) {}

    int Open(const char*, uint32_t) override { return m_bOpen = 1; }
    int Close() override
    {
        m_bOpen = 0;
        return 1;
    }
    int Read(void* pBuffer, uint32_t nCount) override;
    int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t) override { return Read(pBuffer, nCount); }
    int Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten) override;
    int Purge() override
    {
        m_pending.clear();
        return 1;
    }
    // The in-process chip is always in its bootloader.
    bool SetLine(EModemLine, bool) override { return true; }
    void Abort() override {}

    CBootloader& Chip() { return m_chip; }

private:
    CBootloader m_chip;
    std::deque<uint8_t> m_pending;
    int m_bOpen = 0;
};
