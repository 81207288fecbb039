#include "sim/FlashMemory.h"

#include <algorithm>

CFlashMemory::CFlashMemory(uint32_t nSize, uint32_t nPageSize)
    : CFlashMemory(std::vector<uint32_t>(nPageSize ? nSize / nPageSize : 0, nPageSize))
{
}

CFlashMemory::CFlashMemory(std::vector<uint32_t> pageSizes, uint32_t nEccUnit) : m_nEccUnit(nEccUnit)
{
    uint32_t nStart = 0;
    for (uint32_t nPageSize : pageSizes) {
        m_pageStarts.push_back(nStart);
        nStart += nPageSize;
    }
    m_bytes.assign(nStart, 0xFF);
    if (m_nEccUnit)
        m_programmed.assign((nStart + m_nEccUnit - 1) / m_nEccUnit, false);
}

uint32_t CFlashMemory::PageSize(uint32_t nPage) const
{
    uint32_t nEnd = nPage + 1 < PageCount() ? m_pageStarts[nPage + 1] : Size();
    return nEnd - m_pageStarts[nPage];
}

bool CFlashMemory::CanProgram(uint32_t nOffset, uint32_t nLen) const
{
    for (uint32_t n = nOffset; m_nEccUnit && n < nOffset + nLen; n += m_nEccUnit - n % m_nEccUnit)
        if (m_programmed[n / m_nEccUnit])
            return false;
    return true;
}

uint32_t CFlashMemory::Program(uint32_t nOffset, const uint8_t* pData, uint32_t nLen)
{
    for (uint32_t n = nOffset; m_nEccUnit && n < nOffset + nLen; n += m_nEccUnit - n % m_nEccUnit)
        m_programmed[n / m_nEccUnit] = true;
    uint32_t nOverwrites = 0;
    for (uint32_t i = 0; i < nLen; ++i) {
        uint8_t& cell = m_bytes[nOffset + i];
        nOverwrites += cell != 0xFF;
        cell &= pData[i];
    }
    return nOverwrites;
}

void CFlashMemory::ErasePage(uint32_t nPage)
{
    auto first = m_bytes.begin() + m_pageStarts[nPage];
    std::fill(first, first + PageSize(nPage), 0xFF);
    if (m_nEccUnit)
        std::fill(m_programmed.begin() + m_pageStarts[nPage] / m_nEccUnit,
                  m_programmed.begin() + (m_pageStarts[nPage] + PageSize(nPage)) / m_nEccUnit, false);
    ApplyStuck();
}

void CFlashMemory::EraseAll()
{
    std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
    std::fill(m_programmed.begin(), m_programmed.end(), false);
    ApplyStuck();
}

void CFlashMemory::Stick(uint32_t nOffset, uint8_t nValue)
{
    if (nOffset >= m_bytes.size())
        return;
    m_stuck.emplace_back(nOffset, nValue);
    ApplyStuck();
}

void CFlashMemory::ApplyStuck()
{
    for (const auto& [nOffset, nValue] : m_stuck)
        m_bytes[nOffset] = nValue;
}
