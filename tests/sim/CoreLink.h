// The in-process simulated chip, with the core that runs a loaded program,
// as the host's serial link: what the host writes goes byte by byte into the
// chip, what it answers waits to be read. No time passes. The port's rate is
// what the chip's USART hears; a port may be made unable to go above a rate,
// or to land beside the rate asked for, as adapters do.
#pragma once

#include "link/SerialLink.h"
#include "sim/Bootloader.h"
#include "sim/LoaderMachine.h"

#include <algorithm>
#include <deque>
#include <functional>

class CCoreLink : public CSerialLink
{
public:
    explicit CCoreLink(const CChipConfig& config, CCoreConfig core = {}) : m_chip(config), m_core(std::move(core))
    {
        m_chip.SetGoTarget(&m_core);
        m_core.SetHostBaudSource([this] { return m_nBaud; });
    }

    int Open(const char*, uint32_t nBaud) override
    {
        m_nBaud = nBaud;
        return 1;
    }
    int Close() override { return 1; }
    int Read(void* pBuffer, uint32_t nCount) override
    {
        uint32_t n = std::min<uint32_t>(nCount, static_cast<uint32_t>(m_pending.size()));
        std::copy_n(m_pending.begin(), n, static_cast<uint8_t*>(pBuffer));
        m_pending.erase(m_pending.begin(), m_pending.begin() + n);
        return static_cast<int>(n);
    }
    int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t) override { return Read(pBuffer, nCount); }
    int Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten) override
    {
        const uint8_t* pBytes = static_cast<const uint8_t*>(pBuffer);
        for (uint32_t i = 0; i < nCount; ++i)
            for (const CChipStep& step : m_chip.Receive(pBytes[i]).steps)
                if (step.eKind == CChipStep::Send)
                    m_pending.insert(m_pending.end(), step.bytes.begin(), step.bytes.end());
        if (pWritten)
            *pWritten = nCount;
        return 1;
    }
    int Purge() override
    {
        m_pending.clear();
        return 1;
    }
    bool SetLine(EModemLine, bool) override { return true; }
    bool SetBaud(uint32_t nBaud) override
    {
        if (nBaud > m_nPortMax)
            return false;
        m_nBaud = m_landsAt ? m_landsAt(nBaud) : nBaud;
        return true;
    }
    void Abort() override {}

    void LimitPort(uint32_t nMax) { m_nPortMax = nMax; }
    void LandPortAt(std::function<uint32_t(uint32_t)> landsAt) { m_landsAt = std::move(landsAt); }
    uint32_t PortBaud() const { return m_nBaud; }
    CBootloader& Chip() { return m_chip; }
    CLoaderMachine& Core() { return m_core; }

private:
    CBootloader m_chip;
    CLoaderMachine m_core;
    std::deque<uint8_t> m_pending;
    uint32_t m_nBaud = 115200;
    uint32_t m_nPortMax = UINT32_MAX;
    std::function<uint32_t(uint32_t)> m_landsAt;
};
