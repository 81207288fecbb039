// Where each STM32 line keeps its option bytes, as Read Memory finds them:
// the read protection byte, the write-protection fields and how a page maps
// to a write-protection unit (the "sector" Write Protect 0x63 takes), and on
// G0/C0 the boot selection (nBOOT_SEL, nBOOT1, nBOOT0) and the boot lock.
#pragma once

#include <cstdint>
#include <span>

enum class EWrpKind
{
    Bits,       // one bit a unit, 0 protects; the last bit also covers every page after it
    Areas,      // start/end page pairs (bits 0.. and 16.. of a 32-bit word, nAreaMask wide); start > end: none
};

enum class EComplement
{
    None,       // the fields stand alone
    NextByte,   // each byte at an even offset has its complement in the next (F0/F1/F3)
    NextWord,   // each 32-bit word at a multiple of 8 has its complement in the next word (G0/C0)
    NextHalf,   // each 16-bit value at a multiple of 4 has its complement in the next 16 bits (L0/L1)
};

// What the tool may change on a line. Where the area also holds fields the
// tool must not rewrite (the WB/WL radio core's secure start, set by its own
// firmware) only the bootloader's Write Protect/Unprotect are sent; where
// the option bytes are registers behind TrustZone, or Write Protect's codes
// are not known to be the units read, nothing is changed: the state is shown only.
enum class EOptionEdits
{
    All,
    Commands,   // Write Protect and Write Unprotect; no Write Memory of the area
    None,
};

constexpr int NO_FIELD = -1;

struct COptionLayout
{
    const char* pszLine;
    uint32_t nAddress;          // start of the area
    uint32_t nSize;             // bytes read, and written back whole
    EComplement eComplement;
    uint32_t nRdpOffset;        // the RDP byte
    uint8_t nRdpLevel0;         // the value that means no readout protection
    bool bHasLevel2;            // 0xCC is level 2 here (irreversible)
    EWrpKind eWrp;
    uint8_t wrpOffsets[16];     // Bits: the byte of bits 0-7, 8-15, ...; Areas: each area's word
    uint8_t nWrpFields;         // Bits: bits in all; Areas: areas
    uint16_t nPagesPerUnit;     // Bits: pages a bit covers (F4: 1, a sector)
    int nUserWordOffset;        // NO_FIELD, or the 32-bit word holding nBOOT_SEL/nBOOT1/nBOOT0
    int nBootLockOffset;        // NO_FIELD, or the 32-bit word whose bit 16 is BOOT_LOCK
    const char* pszSource;
    uint8_t nAreaMask = 0x7F;   // Areas: the bits a page offset takes
    // The boot selection in the user word: the bit saying where BOOT0 comes
    // from (G0/C0 nBOOT_SEL: set takes the option bit; G4 nSWBOOT0: set
    // takes the pin) and nBOOT1, which must be set for BOOT0 to mean the bootloader.
    uint32_t nBootSourceBit = 1u << 24;
    bool bBootSourceSetIsPin = false;
    uint32_t nBoot1Bit = 1u << 25;
    // A second bank's fields, as many and of the kind bank 1's are, or none
    // (nBank2FirstUnit 0). Where they lie outside the area, nBank2Size bytes
    // at nBank2Address are read as well and held after the area's; the
    // offsets count in the bytes as held. Bank 2's first page or sector is
    // unit nBank2FirstUnit (its erase code on lines of areas).
    uint32_t nBank2Address = 0;
    uint32_t nBank2Size = 0;
    uint8_t wrpBank2Offsets[4] = {0, 0, 0, 0};
    uint16_t nBank2FirstUnit = 0;
    // Bits: a set bit protects (L0/L1, with their PCROP mode off) instead of a clear one.
    bool bWrpSetProtects = false;
    EOptionEdits eEdits = EOptionEdits::All;

    bool HasBank2() const { return nBank2FirstUnit != 0; }
    // The bytes read: the area, then bank 2's where it lies apart.
    uint32_t HeldSize() const { return nSize + nBank2Size; }
};

// Bits of the G0/C0 user word (FLASH_OPTR); G4's: nSWBOOT0 26, nBOOT1 23.
constexpr uint32_t OPTR_NBOOT_SEL = 1u << 24;
constexpr uint32_t OPTR_NBOOT1 = 1u << 25;
constexpr uint32_t OPTR_NBOOT0 = 1u << 26;
constexpr uint32_t OPTR_G4_NSWBOOT0 = 1u << 26;
constexpr uint32_t OPTR_G4_NBOOT1 = 1u << 23;
constexpr uint32_t SECR_BOOT_LOCK = 1u << 16;
constexpr uint8_t RDP_LEVEL2 = 0xCC;

struct COptionRow
{
    uint16_t wProductId;
    COptionLayout layout;
};

// nullptr for a line whose option bytes the table does not know.
const COptionLayout* FindOptionLayout(uint16_t wProductId);
std::span<const COptionRow> AllOptionRows();
