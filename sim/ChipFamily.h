// What tells the simulated chips apart: bootloader version and commands,
// product ID, RAM, flash layout and program unit, where the flash-size
// register and the unique ID sit, and the datasheet's erase and program times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SIM_FLASH_BASE = 0x08000000;
constexpr uint32_t SIM_RAM_BASE = 0x20000000;

enum class ELayout
{
    Pages,          // uniform pages of nPageSize (0: 1 KiB up to 128 KiB of flash, 2 KiB above, as on the F1)
    F4Sectors,      // 16, 16, 16, 16, 64, 128, 128... KiB
    Sectors128K,    // uniform 128 KiB sectors
};

struct CChipFamily
{
    const char* pszName;        // "f1", "f4", ...
    const char* pszModel;       // the line it is modelled on
    uint8_t nVersion;           // bootloader protocol version, 0x31 = 3.1
    uint16_t wProductId;
    uint8_t nEraseCommand;      // 0x43 Erase or 0x44 Extended Erase
    bool bGetChecksum;          // Get lists Get Checksum (0xA1)
    bool bCrcProgrammable;      // its CRC unit takes the host's polynomial and initial value
    uint32_t nRamSize;
    uint32_t nRamReserved;      // the bootloader's own RAM at the start
    uint32_t nDefaultFlash;
    ELayout eLayout;
    uint32_t nPageSize;
    bool bDualBank;             // bank erase codes 0xFFFE and 0xFFFD: each half of the flash
    uint32_t nProgramUnit;      // bytes programmed at once
    bool bEcc;                  // a program unit is programmed once; the chip pads it with 0xFF
    uint32_t nFlashSizeAddress; // 16-bit flash size in KiB
    uint32_t nUidAddress;       // 96-bit unique ID
    uint32_t nPageEraseMicros;  // one page, or one 128 KiB sector
    uint32_t nMassEraseMicros;  // the whole flash (pages), or per MiB (sectors)
    uint32_t nProgramNanos;     // one program unit
    uint32_t nBootClockHz;      // the internal oscillator the bootloader's USART runs from
    uint16_t wBank2FirstCode = 0; // the erase code of bank 2's first page; 0: numbered on from bank 1's
    bool bBank2PagesAlone = false; // refuses an Extended Erase naming more than one page when any is in bank 2

    // The command codes Get lists, in the order the chip lists them.
    std::vector<uint8_t> Commands() const;
    // Page sizes for a flash of nFlashSize bytes; nPageSize 0 means the family's own.
    std::vector<uint32_t> PageLayout(uint32_t nFlashSize, uint32_t nPageSize) const;
    // The page size a uniform layout uses for nFlashSize; 0 for sectors.
    uint32_t DefaultPageSize(uint32_t nFlashSize) const;
    // Typical erase time of one page or sector of nBytes, and of the whole flash.
    uint32_t PageEraseMicros(uint32_t nBytes) const;
    uint32_t MassEraseMicros(uint32_t nFlashSize) const;
    bool IsV3() const { return nVersion >= 0x30; }
};

// nullptr for an unknown name.
const CChipFamily* FindChipFamily(const std::string& strName);
// Every family, in the order --help lists them.
std::vector<const CChipFamily*> ChipFamilies();
