#include "sim/ChipFamily.h"

#include <algorithm>

namespace
{
const CChipFamily g_families[] = {
    {"f1", 0x22, 0x0410, 0x43, 20 * 1024, 0x200, false},
    {"f1xl", 0x22, 0x0430, 0x43, 96 * 1024, 0x200, false},
    {"f4", 0x31, 0x0413, 0x44, 128 * 1024, 0x2000, true},
};

std::vector<uint32_t> UniformPages(uint32_t nFlashSize, uint32_t nPageSize)
{
    return std::vector<uint32_t>(nFlashSize / nPageSize, nPageSize);
}

// Four 16 KiB sectors, one of 64 KiB, then 128 KiB ones; the last is cut to fit.
std::vector<uint32_t> F4Sectors(uint32_t nFlashSize)
{
    std::vector<uint32_t> sizes;
    for (uint32_t nStart = 0; nStart < nFlashSize;) {
        size_t n = sizes.size();
        uint32_t nSector = n < 4 ? 16 * 1024 : n == 4 ? 64 * 1024 : 128 * 1024;
        nSector = std::min(nSector, nFlashSize - nStart);
        sizes.push_back(nSector);
        nStart += nSector;
    }
    return sizes;
}
}

std::vector<uint8_t> CChipFamily::Commands() const
{
    return {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, nEraseCommand, 0x63, 0x73, 0x82, 0x92};
}

std::vector<uint32_t> CChipFamily::PageLayout(uint32_t nFlashSize, uint32_t nPageSize) const
{
    if (nPageSize)
        return UniformPages(nFlashSize, nPageSize);
    if (bSectors)
        return F4Sectors(nFlashSize);
    return UniformPages(nFlashSize, nFlashSize > 128 * 1024 ? 2048 : 1024);
}

const CChipFamily* FindChipFamily(const std::string& strName)
{
    for (const CChipFamily& family : g_families)
        if (strName == family.pszName)
            return &family;
    return nullptr;
}
