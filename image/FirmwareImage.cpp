#include "image/FirmwareImage.h"

#include <algorithm>

EImageError CFirmwareImage::Add(uint32_t nAddress, const uint8_t* pData, size_t nLength, uint32_t* pConflict)
{
    if (nLength == 0)
        return EImageError::None;
    const uint64_t nEnd = static_cast<uint64_t>(nAddress) + nLength;
    if (nEnd > 0x100000000ull) {
        if (pConflict)
            *pConflict = nAddress;
        return EImageError::AddressOverflow;
    }
    // Checked before anything is stored: the pages never outgrow the limit.
    const uint64_t nLow = Empty() ? nAddress : std::min<uint64_t>(m_nLow, nAddress);
    const uint64_t nHigh = Empty() ? nEnd : std::max(m_nHigh, nEnd);
    if (nHigh - nLow > m_nLimit)
        return EImageError::TooLarge;

    // Every conflict is found before a byte is stored: a refused Add leaves
    // the image, and its bounds, as they were.
    for (size_t i = 0; i < nLength;) {
        const uint32_t nAt = nAddress + static_cast<uint32_t>(i);
        const size_t nRun = std::min<size_t>(nLength - i, PAGE - nAt % PAGE);
        auto it = m_pages.find(nAt / PAGE);
        for (size_t k = 0; it != m_pages.end() && k < nRun; ++k) {
            const uint32_t nOffset = nAt % PAGE + static_cast<uint32_t>(k);
            if (it->second.defined[nOffset] && it->second.data[nOffset] != pData[i + k]) {
                if (pConflict)
                    *pConflict = nAt + static_cast<uint32_t>(k);
                return EImageError::Overlap;
            }
        }
        i += nRun;
    }
    for (size_t i = 0; i < nLength; ++i) {
        const uint32_t nAt = nAddress + static_cast<uint32_t>(i);
        CPage& page = m_pages[nAt / PAGE];
        const uint32_t nOffset = nAt % PAGE;
        if (page.defined[nOffset])
            continue;
        page.data[nOffset] = pData[i];
        page.defined[nOffset] = true;
        ++m_nDefined;
    }
    m_nLow = nLow;
    m_nHigh = nHigh;
    return EImageError::None;
}

bool CFirmwareImage::Defined(uint32_t nAddress) const
{
    auto it = m_pages.find(nAddress / PAGE);
    return it != m_pages.end() && it->second.defined[nAddress % PAGE];
}

std::map<uint32_t, std::vector<uint8_t>> CFirmwareImage::Segments() const
{
    std::map<uint32_t, std::vector<uint8_t>> segments;
    std::vector<uint8_t>* pRun = nullptr;
    uint64_t nRunEnd = 0;
    for (const auto& [nIndex, page] : m_pages) {
        for (uint32_t nOffset = 0; nOffset < PAGE; ++nOffset) {
            if (!page.defined[nOffset])
                continue;
            const uint64_t nAt = static_cast<uint64_t>(nIndex) * PAGE + nOffset;
            if (!pRun || nAt != nRunEnd)
                pRun = &segments[static_cast<uint32_t>(nAt)];
            pRun->push_back(page.data[nOffset]);
            nRunEnd = nAt + 1;
        }
    }
    return segments;
}

std::vector<uint8_t> CFirmwareImage::Flatten(uint8_t nFill) const
{
    std::vector<uint8_t> bytes(Span(), nFill);
    for (const auto& [nIndex, page] : m_pages)
        for (uint32_t nOffset = 0; nOffset < PAGE; ++nOffset)
            if (page.defined[nOffset])
                bytes[static_cast<uint64_t>(nIndex) * PAGE + nOffset - m_nLow] = page.data[nOffset];
    return bytes;
}
