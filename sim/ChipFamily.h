// What tells the simulated chips apart: bootloader version, product ID,
// erase command, RAM and the default flash layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SIM_FLASH_BASE = 0x08000000;
constexpr uint32_t SIM_RAM_BASE = 0x20000000;

struct CChipFamily
{
    const char* pszName;        // "f1", "f1xl", "f4"
    uint8_t nVersion;           // bootloader version, 0x22 = 2.2
    uint16_t wProductId;
    uint8_t nEraseCommand;      // 0x43 Erase or 0x44 Extended Erase
    uint32_t nRamSize;
    uint32_t nRamReserved;      // the bootloader's own RAM at the start
    bool bSectors;              // F4 sectors (16, 16, 16, 16, 64, 128, ... KiB)

    // The command codes Get lists, in the order the chip lists them.
    std::vector<uint8_t> Commands() const;
    // Page sizes for a flash of nFlashSize bytes; nPageSize 0 means the family's own.
    std::vector<uint32_t> PageLayout(uint32_t nFlashSize, uint32_t nPageSize) const;
};

// nullptr for an unknown name.
const CChipFamily* FindChipFamily(const std::string& strName);
