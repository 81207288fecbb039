// Talks to the bootloader core byte by byte, the way a host would, and
// keeps what the chip answered and how long it was busy.
#pragma once

#include "sim/Bootloader.h"
#include "sim/BootloaderCommands.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Command(uint8_t nCode)
{
    return {nCode, static_cast<uint8_t>(nCode ^ 0xFF)};
}

inline Bytes WithChecksum(Bytes bytes)
{
    uint8_t nXor = 0;
    for (uint8_t n : bytes)
        nXor ^= n;
    bytes.push_back(nXor);
    return bytes;
}

inline Bytes Address(uint32_t nAddress)
{
    return WithChecksum({static_cast<uint8_t>(nAddress >> 24), static_cast<uint8_t>(nAddress >> 16),
                         static_cast<uint8_t>(nAddress >> 8), static_cast<uint8_t>(nAddress)});
}

// N - 1, the data, the checksum over both.
inline Bytes DataBlock(const Bytes& data)
{
    Bytes frame{static_cast<uint8_t>(data.size() - 1)};
    frame.insert(frame.end(), data.begin(), data.end());
    return WithChecksum(frame);
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline CChipConfig Family(const char* pszName, bool bProtected = false)
{
    CChipConfig config;
    config.pFamily = FindChipFamily(pszName);
    config.bProtected = bProtected;
    return config;
}

inline CFaultPlan Faults(std::initializer_list<const char*> specs)
{
    CFaultPlan plan;
    std::string strError;
    for (const char* pszSpec : specs)
        if (!plan.Add(pszSpec, strError))
            throw std::invalid_argument(strError);
    return plan;
}

class CChipHarness
{
public:
    explicit CChipHarness(const CChipConfig& config = {}, CFaultPlan faults = {}) : m_chip(config, std::move(faults)) {}

    // Everything the chip sent in answer to these bytes.
    Bytes Send(const Bytes& bytes)
    {
        Bytes answer;
        m_busy.clear();
        for (uint8_t n : bytes)
            for (const CChipStep& step : m_chip.Receive(n).steps)
                if (step.eKind == CChipStep::Send)
                    answer.insert(answer.end(), step.bytes.begin(), step.bytes.end());
                else
                    m_busy.push_back(step);
        return answer;
    }
    Bytes Sync() { return Send({BL_SYNC}); }
    // Write Memory of data at nAddress, the three frames; the chip's answers.
    Bytes Write(uint32_t nAddress, const Bytes& data) { return Send(Concat({Command(BL_WRITE), Address(nAddress), DataBlock(data)})); }
    Bytes Read(uint32_t nAddress, uint32_t nLen)
    {
        return Send(Concat({Command(BL_READ), Address(nAddress), Command(static_cast<uint8_t>(nLen - 1))}));
    }

    // The busy steps of the last Send.
    const std::vector<CChipStep>& BusySteps() const { return m_busy; }
    int64_t BusyNanos(const char* pszWhat) const
    {
        int64_t n = 0;
        for (const CChipStep& step : m_busy)
            n += std::string(step.pszWhat) == pszWhat ? step.nNanos : 0;
        return n;
    }
    CBootloader& Chip() { return m_chip; }
    Bytes Flash(uint32_t nOffset, uint32_t nLen) const
    {
        const uint8_t* p = m_chip.Flash().Data() + nOffset;
        return Bytes(p, p + nLen);
    }

private:
    CBootloader m_chip;
    std::vector<CChipStep> m_busy;
};
