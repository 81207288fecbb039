// What the host must know of each STM32 line before it erases and writes:
// keyed by the product ID that Get ID (0x02) returns.
#pragma once

#include <cstdint>
#include <span>

struct COptionLayout;

// A run of equal pages or sectors inside one bank.
struct CSectorRun
{
    uint32_t nSize;         // bytes; 0 ends the list
    uint16_t nCount;        // 0: repeats to the end of the bank
    uint32_t nEraseMaxMs;   // the datasheet's maximum for erasing one of them
};

constexpr uint32_t BANKS_ONE = 0;           // one bank
constexpr uint32_t BANKS_HALVES = 1;        // two banks, each half the flash
constexpr uint16_t CODES_CONTINUE = 0;      // bank 2's erase codes follow bank 1's
constexpr uint32_t BANK2_AFTER_BANK1 = 0;   // bank 2 starts where bank 1 ends

struct CDeviceInfo
{
    const char* pszName;            // "STM32F405/407"
    uint16_t wProductId;
    uint32_t nFlashBase;
    uint32_t nFlashSizeMax;         // bytes, the line's largest part
    uint32_t nFlashSizeAddress;     // 16-bit register holding the size in KiB
    uint32_t nUniqueIdAddress;      // 96-bit unique ID
    bool bUniqueIdSplit;            // L0/L1: the third word is at +0x14, not +0x08
    uint8_t nProgramUnit;           // bytes the flash programs at once
    uint32_t nBankSize;             // BANKS_ONE, BANKS_HALVES or a fixed bank size in bytes
    uint32_t nBank2Address;         // BANK2_AFTER_BANK1 or where bank 2 always starts
    uint16_t wBank2FirstCode;       // CODES_CONTINUE or the erase code of bank 2's first page
    CSectorRun runs[3];             // the layout of one bank
    uint32_t nMassEraseMaxMs;       // 0: the bootloader has no mass erase, erase page by page
    const char* pszSource;          // where the figures come from
    // The bootloader erases a bank-2 page only when it is the only page of
    // its Extended Erase.
    bool bBank2PagesAlone = false;

    // Write Memory takes multiples of 4 bytes (AN3155), whatever the flash programs.
    uint32_t WriteUnit() const { return nProgramUnit > 4 ? nProgramUnit : 4; }
    bool HasMassErase() const { return nMassEraseMaxMs != 0; }
    // Whether a part of nFlashSize bytes has a second bank.
    bool DualBank(uint32_t nFlashSize) const;
    // Where the line keeps its option bytes (chip/OptionLayout); nullptr where not known.
    const COptionLayout* OptionBytes() const;
};

// nullptr for a product ID the table does not know.
const CDeviceInfo* FindDevice(uint16_t wProductId);
std::span<const CDeviceInfo> AllDevices();

// The flash size in bytes from the flash-size register's value (KiB); 0
// when the value cannot be this line's (erased 0xFFFF, zero, above the
// line's largest part).
uint32_t FlashSizeFromRegister(const CDeviceInfo& device, uint16_t wKiB);
