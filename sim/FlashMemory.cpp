#include "sim/FlashMemory.h"

#include <algorithm>

CFlashMemory::CFlashMemory(uint32_t nSize, uint32_t nPageSize)
    : CFlashMemory(std::vector<uint32_t>(nPageSize ? nSize / nPageSize : 0, nPageSize))
{
}

CFlashMemory::CFlashMemory(std::vector<uint32_t> pageSizes)
{
    uint32_t nStart = 0;
    for (uint32_t nPageSize : pageSizes) {
        m_pageStarts.push_back(nStart);
        nStart += nPageSize;
    }
    m_bytes.assign(nStart, 0xFF);
}

uint32_t CFlashMemory::PageSize(uint32_t nPage) const
{
    uint32_t nEnd = nPage + 1 < PageCount() ? m_pageStarts[nPage + 1] : Size();
    return nEnd - m_pageStarts[nPage];
}

uint32_t CFlashMemory::Program(uint32_t nOffset, const uint8_t* pData, uint32_t nLen)
{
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
}

void CFlashMemory::EraseAll()
{
    std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
}
