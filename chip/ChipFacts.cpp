#include "chip/ChipFacts.h"

#include <algorithm>
#include <cstdio>

bool CChipFacts::Lists(uint8_t nCommand) const
{
    return std::find(commands.begin(), commands.end(), nCommand) != commands.end();
}

std::string CChipFacts::Name() const
{
    return pDevice ? std::string(pDevice->pszName) : "ID " + ProductIdText();
}

std::string CChipFacts::ProductIdText() const
{
    char szId[8];
    std::snprintf(szId, sizeof szId, "0x%04X", static_cast<unsigned>(wProductId));
    return szId;
}

std::string CChipFacts::VersionText() const
{
    return std::to_string(nBootloaderVersion >> 4) + "." + std::to_string(nBootloaderVersion & 0x0F);
}

std::string DescribeChip(const CChipFacts& chip)
{
    std::string strLine = "칩: " + (chip.Known() ? chip.Name() : std::string("알 수 없는 칩")) + " (ID " +
                          chip.ProductIdText() + ")";
    if (chip.nFlashSize != 0)
        strLine += std::string(", 플래시 ") + (chip.bSizeFromRegister ? "" : "최대 ") +
                   std::to_string(chip.nFlashSize / 1024) + " KB";
    return strLine + ", 부트로더 " + chip.VersionText();
}
