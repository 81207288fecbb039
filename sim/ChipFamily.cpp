#include "sim/ChipFamily.h"

#include <algorithm>

namespace
{
// Where the figures come from:
//   product IDs, bootloader versions, erase command, bootloader RAM: ST AN2606
//     (STM32 microcontroller system memory boot mode), the device-dependent
//     parameters of each line; Get Checksum (0xA1) and the v3.x Write Memory
//     rule (N + 1 a multiple of 4): ST AN3155 (USART protocol used in the
//     STM32 bootloader), Get Checksum section and protocol version table.
//   flash-size register and unique-ID addresses, page/sector layout, program
//     unit: the reference manuals, "Device electronic signature" and
//     "Embedded flash memory" chapters: RM0008 (F1: 0x1FFFF7E0, 0x1FFFF7E8),
//     RM0091 (F0: 0x1FFFF7CC, 0x1FFFF7AC), RM0090 (F405/407: 0x1FFF7A22,
//     0x1FFF7A10), RM0394 (L43x: 0x1FFF75E0, 0x1FFF7590, 64-bit double word),
//     RM0433 (H743/753: 0x1FF1E880, 0x1FF1E800, 256-bit flash word),
//     RM0444 (G0B1/C1: 0x1FFF75E0, 0x1FFF7590, 64-bit double word, two banks).
//   erase and program times (typical): the datasheets' flash memory
//     characteristics: DS5319 (F103: page 20-40 ms, mass 20-40 ms, half
//     word 52.5 us), DS9826 (F07x: the same, half word 53.5 us), DS8626
//     (F405/407 at x32: 16 KiB sector 250 ms, 64 KiB 550 ms, 128 KiB 1 s,
//     mass 8 s per MiB, word 16 us), DS11451 (L43x: page 22.02 ms, mass
//     22.13 ms, double word 81.69 us), DS12110 (H743/753 at x64: 128 KiB
//     sector 1 s, bank 8 s, flash word 16 us), DS13560 (G0B1: page 22.02 ms,
//     mass 22.13 ms, double word 85 us).
//   the bootloader's USART clock: the internal RC oscillator the bootloader
//     runs from (AN2606, each line's "bootloader configuration": HSI, no
//     external clock needed), at its nominal frequency from the reference
//     manuals' clock chapters: RM0008 and RM0091 (HSI 8 MHz), RM0090, RM0394
//     and RM0444 (HSI16, 16 MHz), RM0433 (HSI 64 MHz).
//   g0's bank 2 pages take erase codes from 256 (RM0444 §3.3.1).
//   g0 is the family that lists Get Checksum: protocol 3.3 as AN3155 gives
//     for the command; a G07x bootloader (ID 0xB2) refuses 0xA1.
const CChipFamily g_families[] = {
    {"f1", "STM32F10x medium density", 0x22, 0x0410, 0x43, false, false, 20 * 1024, 0x200, 64 * 1024,
     ELayout::Pages, 0, false, 2, false, 0x1FFFF7E0, 0x1FFFF7E8, 20000, 40000, 52500, 8000000},
    {"f1xl", "STM32F10x XL density", 0x22, 0x0430, 0x43, false, false, 96 * 1024, 0x200, 64 * 1024,
     ELayout::Pages, 0, false, 2, false, 0x1FFFF7E0, 0x1FFFF7E8, 20000, 40000, 52500, 8000000},
    {"f0", "STM32F07x", 0x31, 0x0448, 0x44, false, false, 16 * 1024, 0x1800, 128 * 1024,
     ELayout::Pages, 2048, false, 2, false, 0x1FFFF7CC, 0x1FFFF7AC, 20000, 40000, 53500, 8000000},
    {"f4", "STM32F405/407", 0x31, 0x0413, 0x44, false, false, 128 * 1024, 0x2000, 64 * 1024,
     ELayout::F4Sectors, 0, false, 4, false, 0x1FFF7A22, 0x1FFF7A10, 1000000, 8000000, 16000, 16000000},
    {"l4", "STM32L43x", 0x31, 0x0435, 0x44, false, false, 48 * 1024, 0x3100, 256 * 1024,
     ELayout::Pages, 2048, false, 8, true, 0x1FFF75E0, 0x1FFF7590, 22020, 22130, 81690, 16000000},
    {"h7", "STM32H743/753", 0x31, 0x0450, 0x44, false, false, 128 * 1024, 0x4100, 2048 * 1024,
     ELayout::Sectors128K, 0, true, 32, true, 0x1FF1E880, 0x1FF1E800, 1000000, 8000000, 16000, 64000000},
    {"g0", "STM32G0B1/C1", 0x33, 0x0467, 0x44, true, true, 144 * 1024, 0x4000, 512 * 1024,
     ELayout::Pages, 2048, true, 8, true, 0x1FFF75E0, 0x1FFF7590, 22020, 22130, 85000, 16000000, 256, true},
};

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
    std::vector<uint8_t> codes{0x00, 0x01, 0x02, 0x11, 0x21, 0x31, nEraseCommand, 0x63, 0x73, 0x82, 0x92};
    if (bGetChecksum)
        codes.push_back(0xA1);
    return codes;
}

uint32_t CChipFamily::DefaultPageSize(uint32_t nFlashSize) const
{
    switch (eLayout) {
    case ELayout::Pages:
        return nPageSize ? nPageSize : nFlashSize > 128 * 1024 ? 2048 : 1024;
    case ELayout::Sectors128K:
        return 128 * 1024;
    case ELayout::F4Sectors:
        break;
    }
    return 0;
}

std::vector<uint32_t> CChipFamily::PageLayout(uint32_t nFlashSize, uint32_t nPageSize) const
{
    if (!nPageSize)
        nPageSize = DefaultPageSize(nFlashSize);
    if (!nPageSize)
        return F4Sectors(nFlashSize);
    return std::vector<uint32_t>(nFlashSize / nPageSize, nPageSize);
}

uint32_t CChipFamily::PageEraseMicros(uint32_t nBytes) const
{
    if (eLayout != ELayout::F4Sectors)
        return nPageEraseMicros;
    return nBytes <= 16 * 1024 ? 250000 : nBytes <= 64 * 1024 ? 550000 : nPageEraseMicros;
}

uint32_t CChipFamily::MassEraseMicros(uint32_t nFlashSize) const
{
    if (eLayout == ELayout::Pages)
        return nMassEraseMicros;
    return static_cast<uint32_t>(uint64_t{nMassEraseMicros} * nFlashSize / (1024 * 1024));
}

const CChipFamily* FindChipFamily(const std::string& strName)
{
    for (const CChipFamily& family : g_families)
        if (strName == family.pszName)
            return &family;
    return nullptr;
}

std::vector<const CChipFamily*> ChipFamilies()
{
    std::vector<const CChipFamily*> families;
    for (const CChipFamily& family : g_families)
        families.push_back(&family);
    return families;
}
