// Pages and sectors of one chip's flash, bank by bank.
#include "chip/FlashLayout.h"

#include <algorithm>
#include <limits>

namespace
{
// Never past the end of the address space.
uint32_t SizeWithinAddressSpace(uint32_t nBase, uint32_t nSize)
{
    const uint32_t nRoom = nBase == 0 ? std::numeric_limits<uint32_t>::max() : 0u - nBase;
    return std::min(nSize, nRoom);
}
}

CFlashLayout::CFlashLayout(const CDeviceInfo& device, uint32_t nFlashSize)
    : m_device(device)
    , m_nFlashSize(SizeWithinAddressSpace(device.nFlashBase, nFlashSize))
{
    if (!device.DualBank(m_nFlashSize)) {
        AddBank(1, device.nFlashBase, m_nFlashSize, 0);
        return;
    }
    const uint32_t nBank1 = device.nBankSize == BANKS_HALVES ? m_nFlashSize / 2 : device.nBankSize;
    AddBank(1, device.nFlashBase, nBank1, 0);
    const uint32_t nBank2Address =
        device.nBank2Address == BANK2_AFTER_BANK1 ? device.nFlashBase + nBank1 : device.nBank2Address;
    const uint16_t wFirstCode =
        device.wBank2FirstCode == CODES_CONTINUE ? static_cast<uint16_t>(m_sectors.size()) : device.wBank2FirstCode;
    AddBank(2, nBank2Address, m_nFlashSize - nBank1, wFirstCode);
}

void CFlashLayout::AddBank(uint8_t nBank, uint32_t nAddress, uint32_t nSize, uint16_t wFirstCode)
{
    uint32_t nOffset = 0;
    uint16_t wCode = wFirstCode;
    for (const CSectorRun& run : m_device.runs) {
        if (run.nSize == 0)
            break;
        for (uint32_t n = 0; (run.nCount == 0 || n < run.nCount) && nOffset < nSize; ++n) {
            // The last one is cut where the bank ends.
            const uint32_t nSector = std::min(run.nSize, nSize - nOffset);
            m_sectors.push_back({nAddress + nOffset, nSector, wCode++, nBank, run.nEraseMaxMs});
            nOffset += nSector;
        }
    }
}

bool CFlashLayout::Fits(uint32_t nAddress, uint32_t nLength) const
{
    // Banks may leave a gap between them: count the bytes the sectors hold.
    const uint64_t nEnd = static_cast<uint64_t>(nAddress) + nLength;
    uint64_t nInside = 0;
    for (const CFlashSector& sector : m_sectors) {
        const uint64_t nFrom = std::max<uint64_t>(nAddress, sector.nAddress);
        const uint64_t nTo = std::min<uint64_t>(nEnd, static_cast<uint64_t>(sector.nAddress) + sector.nSize);
        if (nTo > nFrom)
            nInside += nTo - nFrom;
    }
    return nInside == nLength;
}

std::vector<size_t> CFlashLayout::Covering(uint32_t nAddress, uint32_t nLength) const
{
    const uint64_t nEnd = static_cast<uint64_t>(nAddress) + nLength;
    std::vector<size_t> indices;
    for (size_t i = 0; i < m_sectors.size(); ++i) {
        const uint64_t nStart = m_sectors[i].nAddress;
        if (nStart < nEnd && nStart + m_sectors[i].nSize > nAddress)
            indices.push_back(i);
    }
    return indices;
}

std::vector<uint16_t> CFlashLayout::EraseCodes(const std::vector<size_t>& indices) const
{
    std::vector<uint16_t> codes;
    codes.reserve(indices.size());
    for (size_t i : indices)
        codes.push_back(m_sectors.at(i).wEraseCode);
    return codes;
}

uint32_t CFlashLayout::EraseBudgetMs(const std::vector<size_t>& indices) const
{
    uint32_t nMs = ERASE_ANSWER_MS;
    for (size_t i : indices)
        nMs += m_sectors.at(i).nEraseMaxMs;
    return nMs;
}

uint32_t CFlashLayout::MassEraseBudgetMs() const
{
    if (m_device.HasMassErase())
        return ERASE_ANSWER_MS + m_device.nMassEraseMaxMs;
    // Without a mass erase the bootloader goes page by page.
    uint32_t nMs = ERASE_ANSWER_MS;
    for (const CFlashSector& sector : m_sectors)
        nMs += sector.nEraseMaxMs;
    return nMs;
}
