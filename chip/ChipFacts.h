// What the chip said of itself before anything was erased: its bootloader
// (Get), its product ID (Get ID) and, where Read Memory allows, the size of
// its flash. A value; the device row points into the static device table.
#pragma once

#include "chip/CommandCodes.h"
#include "chip/DeviceTable.h"

#include <cstdint>
#include <string>
#include <vector>

struct CChipFacts
{
    bool bIdentified = false;           // Get and Get ID both answered
    uint8_t nBootloaderVersion = 0;     // 0x31 = 3.1
    std::vector<uint8_t> commands;      // as Get lists them
    uint16_t wProductId = 0;
    const CDeviceInfo* pDevice = nullptr;   // null: the table does not know the ID
    uint32_t nFlashSize = 0;            // bytes; 0 when not known
    bool bSizeFromRegister = false;     // else the line's largest part, from the table
    bool bReadRefused = false;          // Read Memory of the size register was refused

    bool Lists(uint8_t nCommand) const;
    bool Known() const { return pDevice != nullptr; }
    // The table's name, or "ID 0x0499" for an unknown chip.
    std::string Name() const;
    std::string ProductIdText() const;  // "0x0413"
    std::string VersionText() const;    // "3.1"
    // Bytes a Write Memory block is padded to: the table's unit, 4 for an unknown chip.
    uint32_t WriteUnit() const { return pDevice ? pDevice->WriteUnit() : 4; }
};

// "칩: STM32F405/407/415/417 (ID 0x0413), 플래시 1024 KB, 부트로더 3.1";
// "플래시 최대 1024 KB" where the size is the table's, not the chip's.
std::string DescribeChip(const CChipFacts& chip);
