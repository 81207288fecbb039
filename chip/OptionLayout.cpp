// Option-byte areas, each row with the reference manual it comes from.
// "checked" marks a figure compared with a copy of the manual's text (its
// section named); the rest are the manuals' figures as known, not checked.
#include "chip/OptionLayout.h"

#include <algorithm>
#include <iterator>

namespace
{
// F0/F1/F3: 0x1FFFF800, 16 bytes: RDP/nRDP, USER/nUSER, Data0/1, WRP0..3 each
// with its complement in the next byte; a WRP bit at 0 protects.
// Checked: RM0313 §4 and RM0365 §5 "Option byte organization" (F3), RM0091
// and RM0360 §4 table "Option byte organization" (F0): the same four words.
// F1: PM0075 §2.5 "Option byte description" checked as far as its text goes
// (eight option bytes, each 32-bit word byte 0, its complement, byte 1, its
// complement, the F3 wording word for word) and the unprotect code 0x00A5
// (PM0075 §2.4.2); its address table itself not seen. RDP: F1 0xA5
// unprotected and no level 2; F0/F3 0xAA level 0, 0xCC level 2.
constexpr uint8_t F1_WRP[4] = {8, 10, 12, 14};
// F2/F4: 0x1FFFC000: USER at +0, RDP at +1, nWRP[11:0] at +8 (one bit a sector).
// Checked: RM0090 Rev 21 §3.7.1 table "Option byte organization" and
// "Description of the option bytes" (0x1FFFC000 bits 15:8 RDP, 0xAA level
// 0, 0xCC level 2; 0x1FFFC008 bits 11:0 nWRP, 0 protects). F2 (RM0033) and
// the F401/F411/F446/F410/F412 manuals not seen: taken to be the same.
constexpr uint8_t F4_WRP[4] = {8, 9, 0, 0};
// G0/C0: 0x1FFF7800, 64-bit double words (value, complement): FLASH_OPTR at
// +0x00 (RDP bits 0-7, nBOOT_SEL 24, nBOOT1 25, nBOOT0 26), WRP1AR at +0x18,
// WRP1BR at +0x20, FLASH_SECR at +0x70 (BOOT_LOCK bit 16). RM0444 §3.4.1,
// RM0490 §3.4.1. Checked: the area 0x1FFF7800-0x1FFF787F, 128 bytes (RM0444
// Rev 5 §3.3.1 table "Flash memory organization for single-bank devices"); the
// factory FLASH_OPTR 0xFFFFFEAA of a G071 (RDP 0xAA, nBOOT_SEL/nBOOT1/nBOOT0
// set) against an ST community report; a programmed C011 not entering its
// bootloader with BOOT0 high (ST community report); the words at +0x00,
// +0x18, +0x20 (and bank 2's +0x48, +0x50) and the bits of FLASH_OPTR
// against RM0454 §3.4.1 (G0x0: the same flash interface). FLASH_SECR at
// +0x70 not checked.
constexpr uint8_t G0_WRP[4] = {0x18, 0x20, 0, 0};

constexpr COptionLayout F1Style(const char* pszLine, uint8_t nRdpLevel0, bool bLevel2, uint16_t nPages,
                                const char* pszSource)
{
    return {pszLine, 0x1FFFF800, 16, EComplement::NextByte, 0, nRdpLevel0, bLevel2, EWrpKind::Bits,
            {F1_WRP[0], F1_WRP[1], F1_WRP[2], F1_WRP[3]}, 32, nPages, NO_FIELD, NO_FIELD, pszSource};
}

constexpr COptionLayout F4Style(const char* pszLine, const char* pszSource)
{
    return {pszLine, 0x1FFFC000, 16, EComplement::None, 1, 0xAA, true, EWrpKind::Bits,
            {F4_WRP[0], F4_WRP[1], 0, 0}, 12, 1, NO_FIELD, NO_FIELD, pszSource};
}

constexpr COptionLayout G0Style(const char* pszLine, const char* pszSource)
{
    return {pszLine, 0x1FFF7800, 0x78, EComplement::NextWord, 0, 0xAA, true, EWrpKind::Areas,
            {G0_WRP[0], G0_WRP[1], 0, 0}, 2, 1, 0x00, 0x70, pszSource};
}

// F42x/F43x: bank 2's nWRP bits (sectors 12-23) in the word at 0x1FFEC008,
// read as a second area of 16 bytes. Checked: RM0090 Rev 21 §3.7.1 tables
// "Option byte organization" and "Description of the option bytes
// (STM32F42xxx and STM32F43xxx)" (0x1FFEC008 bits 11:0, 0 protects).
constexpr COptionLayout F4TwoBanks(const char* pszLine, const char* pszSource)
{
    COptionLayout layout = F4Style(pszLine, pszSource);
    layout.nBank2Address = 0x1FFEC000;
    layout.nBank2Size = 16;
    layout.wrpBank2Offsets[0] = 16 + 8;
    layout.wrpBank2Offsets[1] = 16 + 9;
    layout.nBank2FirstUnit = 12;
    return layout;
}

// F7: 0x1FFF0000, as the F4's: RDP at +1, nWRP one bit a sector in the
// halfword at +8 (bits 11:0 on F76x/F77x, 7:0 on the lines of 8 sectors).
// Checked only against a tutorial's copy of RM0410's table "Option byte
// organization" (0x1FFF0000 RDP & USER, 0x1FFF0008 IWDG, nDBANK, nDBOOT and
// nWRP of sectors 0-11); RM0385 and RM0431 not seen. F76x/F77x as shipped
// (single bank, nDBANK set): in dual-bank mode a bit covers two sectors.
constexpr COptionLayout F7Style(const char* pszLine, uint8_t nSectors, const char* pszSource)
{
    return {pszLine, 0x1FFF0000, 16, EComplement::None, 1, 0xAA, true, EWrpKind::Bits,
            {8, 9, 0, 0}, nSectors, 1, NO_FIELD, NO_FIELD, pszSource};
}

// L4, L4+, G4: 0x1FFF7800, 64-bit double words (value, complement): FLASH_OPTR
// at +0x00 (RDP bits 0-7), WRP1AR at +0x18, WRP1BR at +0x20; dual-bank lines
// keep bank 2's WRP2AR/WRP2BR at 0x1FFFF818/0x1FFFF820, read as a second
// area from 0x1FFFF800. Areas count pages from the start of their bank.
// Checked for G4: the areas 0x1FFF7800-0x1FFF782F and 0x1FFFF800-0x1FFFF82F
// (RM0440 Rev 9 §3.3.1 table "Flash module - 512/256/128 KB dual bank
// organization", which numbers bank 2's pages from 0 again: the unit of
// bank 2's first page is the tool's erase code for it, 256 on the G47x,
// whose use by the bootloader is still not checked), §3.4.1 table "Option byte organization" and
// the option words after it (7-bit WRP offsets, reset value 0xFF00FFFF,
// BOOT_LOCK bit 16 of the word at 0x1FFF7828; FLASH_OPTR's nSWBOOT0 bit 26,
// 1: BOOT0 from the pin, and nBOOT1 bit 23, the G4's boot selection). L4/L4+ (RM0351 §3.4.1, RM0394 §3.4.1, RM0432 §3.4.1): the same
// words, not checked against their text; 8-bit offsets where a bank has 256
// pages (the L4 register maps give WRP1A_STRT 8 bits wide).
constexpr COptionLayout L4Style(const char* pszLine, uint32_t nSize, uint8_t nMask, uint16_t nBank2FirstUnit,
                                int nBootLockOffset, const char* pszSource)
{
    // G4 (the lines with a boot lock here): its boot selection too.
    const int nUserWordOffset = nBootLockOffset == NO_FIELD ? NO_FIELD : 0;
    COptionLayout layout = {pszLine, 0x1FFF7800, nSize, EComplement::NextWord, 0, 0xAA, true, EWrpKind::Areas,
                            {0x18, 0x20, 0, 0}, 2, 1, nUserWordOffset, nBootLockOffset, pszSource};
    layout.nBootSourceBit = OPTR_G4_NSWBOOT0;
    layout.bBootSourceSetIsPin = true;
    layout.nBoot1Bit = OPTR_G4_NBOOT1;
    layout.nAreaMask = nMask;
    if (nBank2FirstUnit) {
        layout.nBank2Address = 0x1FFFF800;
        layout.nBank2Size = 0x28;
        layout.wrpBank2Offsets[0] = static_cast<uint8_t>(nSize + 0x18);
        layout.wrpBank2Offsets[1] = static_cast<uint8_t>(nSize + 0x20);
        layout.nBank2FirstUnit = nBank2FirstUnit;
    }
    return layout;
}

// H74x/H75x, H72x/H73x: no option bytes in memory; the bootloader's Read
// Memory is pointed at the flash registers that show them: FLASH_OPTSR_CUR
// at 0x5200201C (RDP bits 15:8), FLASH_WPSN_CUR1R at 0x52002038 (bits 7:0,
// one a 128 KiB sector, 0 protects), bank 2's FLASH_WPSN_CUR2R at
// 0x52002138 (sectors 8-15 as the erase codes number them). RM0433 §4.9,
// RM0468 §4.9; the offsets as ST's register headers give them, not checked
// against the manuals' text. The ROM's own DFU names its option area
// "/0x5200201C/01*128" (as reported by users of the H743 system DFU): bank
// 1's fields lie within it, bank 2's not, so a refused bank-2 read leaves
// bank 1's protection known (job/WriteProtection).
constexpr COptionLayout H7Style(const char* pszLine, bool bTwoBanks, const char* pszSource)
{
    COptionLayout layout = {pszLine, 0x5200201C, 0x20, EComplement::None, 1, 0xAA, true, EWrpKind::Bits,
                            {0x1C, 0, 0, 0}, 8, 1, NO_FIELD, NO_FIELD, pszSource};
    if (bTwoBanks) {
        layout.nBank2Address = 0x52002138;
        layout.nBank2Size = 4;
        layout.wrpBank2Offsets[0] = 0x20;
        layout.nBank2FirstUnit = 8;
    }
    return layout;
}

// G0B1/C1: bank 2's areas at +0x48 and +0x50, inside the area. Checked:
// RM0454 §3.4.1 (the G0x0 manual, the same flash interface as RM0444's
// G0B1): WRP2A at 0x1FFF7848, WRP2B at 0x1FFF7850, 7-bit offsets in bank 2.
constexpr COptionLayout G0TwoBanks(const char* pszLine, const char* pszSource)
{
    COptionLayout layout = G0Style(pszLine, pszSource);
    layout.wrpBank2Offsets[0] = 0x48;
    layout.wrpBank2Offsets[1] = 0x50;
    layout.nBank2FirstUnit = 256;
    return layout;
}

const COptionRow g_rows[] = {
    // F0: as the F3's words (RM0091 §4 checked, see above); 4 pages of 1 KiB
    // or 2 of 2 KiB a bit, bit 31 the rest (not checked). F09x not yet.
    {0x444, F1Style("STM32F03x/F030x4/6", 0xAA, true, 4, "RM0091 §4, RM0360 §4 (words checked)")},
    {0x445, F1Style("STM32F04x/F070x6", 0xAA, true, 4, "RM0091 §4, RM0360 §4 (words checked)")},
    {0x440, F1Style("STM32F05x/F030x8", 0xAA, true, 4, "RM0091 §4, RM0360 §4 (words checked)")},
    {0x448, F1Style("STM32F07x/F070xB", 0xAA, true, 2, "RM0091 §4, RM0360 §4 (words checked)")},
    // F1: a WRP bit covers 4 pages of 1 KiB (low/medium density) or 2 of 2 KiB
    // (high, XL, connectivity); bit 31 the rest (RM0008 §2.5 table "Flash module organization", PM0075 §2.4.1).
    {0x412, F1Style("STM32F10x low density", 0xA5, false, 4, "RM0008 §2.5; PM0075 §2.5")},
    {0x410, F1Style("STM32F10x medium density", 0xA5, false, 4, "RM0008 §2.5; PM0075 §2.5")},
    {0x420, F1Style("STM32F100 value line low/medium density", 0xA5, false, 4, "RM0041 §2.5")},
    {0x414, F1Style("STM32F10x high density", 0xA5, false, 2, "RM0008 §2.5; PM0075 §2.5")},
    {0x428, F1Style("STM32F100 value line high density", 0xA5, false, 2, "RM0041 §2.5")},
    {0x430, F1Style("STM32F10x XL density", 0xA5, false, 2, "RM0008 §2.5; PM0075 §2.5 (bank 1 and 2 together)")},
    {0x418, F1Style("STM32F105/107 connectivity line", 0xA5, false, 2, "RM0008 §2.5; PM0075 §2.5")},
    // F3: 2 pages of 2 KiB a bit (checked: RM0365 §5 table "Description of the option bytes", WRP3 bit 7 the rest).
    {0x422, F1Style("STM32F302xB/C/F303xB/C/F358", 0xAA, true, 2, "RM0316 §4.1; RM0365 §5 (checked)")},
    {0x446, F1Style("STM32F302xD/E/F303xD/E/F398", 0xAA, true, 2, "RM0316 §4.1; RM0365 §5 (checked)")},
    {0x432, F1Style("STM32F373/378", 0xAA, true, 2, "RM0313 §4 (checked)")},
    // F4 lines of one bank with at most 12 sectors.
    {0x413, F4Style("STM32F405/407/415/417", "RM0090 Rev 21 §3.7.1 (checked)")},
    {0x423, F4Style("STM32F401xB/C", "RM0368 §3.6")},
    {0x433, F4Style("STM32F401xD/E", "RM0368 §3.6")},
    {0x431, F4Style("STM32F411", "RM0383 §3.6")},
    {0x421, F4Style("STM32F446", "RM0390 §3.6")},
    {0x458, F4Style("STM32F410", "RM0401 §3.6")},
    {0x441, F4Style("STM32F412", "RM0402 §3.6")},
    {0x411, F4Style("STM32F2xx", "RM0033 §2.8")},
    // F4 lines of two banks of 12 sectors.
    {0x419, F4TwoBanks("STM32F42x/43x", "RM0090 Rev 21 §3.7.1 (checked)")},
    {0x434, F4TwoBanks("STM32F469/479", "RM0386 §3.7.1 (as RM0090's, not checked)")},
    // F7
    {0x449, F7Style("STM32F74x/75x", 8, "RM0385 §3.4.1")},
    {0x451, F7Style("STM32F76x/77x", 12, "RM0410 §3.4.1 (organization checked against a copy)")},
    {0x452, F7Style("STM32F72x/73x", 8, "RM0431 §3.4.1")},
    // G4
    {0x468, L4Style("STM32G431/441", 0x30, 0x7F, 0, 0x28, "RM0440 §3.4.1 (checked for category 3)")},
    {0x469, L4Style("STM32G47x/48x", 0x30, 0x7F, 256, 0x28, "RM0440 Rev 9 §3.4.1 (checked)")},
    {0x479, L4Style("STM32G491/4A1", 0x30, 0xFF, 0, 0x28, "RM0440 Rev 9 §4.4.1 (category 4: 8-bit offsets, checked)")},
    // L4, L4+
    {0x415, L4Style("STM32L47x/48x", 0x28, 0xFF, 256, NO_FIELD, "RM0351 §3.4.1")},
    {0x461, L4Style("STM32L496/4A6", 0x28, 0xFF, 256, NO_FIELD, "RM0351 §3.4.1")},
    {0x464, L4Style("STM32L41x/42x", 0x28, 0x7F, 0, NO_FIELD, "RM0394 §3.4.1")},
    {0x435, L4Style("STM32L43x/44x", 0x28, 0x7F, 0, NO_FIELD, "RM0394 §3.4.1")},
    {0x462, L4Style("STM32L45x/46x", 0x28, 0xFF, 0, NO_FIELD, "RM0394 §3.4.1")},
    {0x470, L4Style("STM32L4Rx/4Sx", 0x28, 0xFF, 256, NO_FIELD, "RM0432 §3.4.1")},
    {0x471, L4Style("STM32L4P5/4Q5", 0x28, 0xFF, 256, NO_FIELD, "RM0432 §3.4.1")},
    // H7 (128 KiB sectors)
    {0x450, H7Style("STM32H74x/75x", true, "RM0433 §4.9 (offsets from ST's headers)")},
    {0x483, H7Style("STM32H72x/73x", false, "RM0468 §4.9 (offsets from ST's headers)")},
    // G0
    {0x466, G0Style("STM32G03x/04x", "RM0444 §3.4.1")},
    {0x456, G0Style("STM32G05x/061", "RM0444 §3.4.1")},
    {0x460, G0Style("STM32G07x/08x", "RM0444 §3.4.1")},
    {0x467, G0TwoBanks("STM32G0B1/0C1", "RM0444 §3.4.1; RM0454 §3.4.1 (bank 2 checked)")},
    // C0
    {0x443, G0Style("STM32C011", "RM0490 §3.4.1")},
    {0x453, G0Style("STM32C031", "RM0490 §3.4.1")},
    {0x44C, G0Style("STM32C051", "RM0490 §3.4.1")},
    {0x493, G0Style("STM32C071", "RM0490 §3.4.1")},
    {0x44D, G0Style("STM32C091/092", "RM0490 §3.4.1")},
};

}

const COptionLayout* FindOptionLayout(uint16_t wProductId)
{
    auto it = std::find_if(std::begin(g_rows), std::end(g_rows),
                           [wProductId](const COptionRow& row) { return row.wProductId == wProductId; });
    return it == std::end(g_rows) ? nullptr : &it->layout;
}

std::span<const COptionRow> AllOptionRows()
{
    return g_rows;
}
