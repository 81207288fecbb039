#include "SimCoreLink.h"

#include <algorithm>

int CSimCoreLink::Read(void* pBuffer, uint32_t nCount)
{
    uint32_t n = std::min<uint32_t>(nCount, static_cast<uint32_t>(m_pending.size()));
    std::copy_n(m_pending.begin(), n, static_cast<uint8_t*>(pBuffer));
    m_pending.erase(m_pending.begin(), m_pending.begin() + n);
    return static_cast<int>(n);
}

int CSimCoreLink::Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten)
{
    const uint8_t* pBytes = static_cast<const uint8_t*>(pBuffer);
    for (uint32_t i = 0; i < nCount; ++i)
        for (const CChipStep& step : m_chip.Receive(pBytes[i]).steps)
            if (step.eKind == CChipStep::Send)
                m_pending.insert(m_pending.end(), step.bytes.begin(), step.bytes.end());
    if (pWritten)
        *pWritten = nCount;
    return m_bOpen;
}
