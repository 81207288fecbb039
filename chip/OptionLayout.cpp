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
// the F401/F411/F446/F410/F412 manuals not seen: taken to be the same (F2:
// a shipped F205 firmware keeps its RDP/USER word at 0x1FFFC000 and its nWRP
// word at 0x1FFFC008; F412: RM0402 Rev 6 §3.6.4 "up to 12 user sectors",
// nWRPi 0 to 11 in FLASH_OPTCR). F413/423 (16 sectors): nWRP 15 bits wide,
// bit 14 covering sectors 14 and 15, and bit 15 SPRMOD, as ST's
// stm32f413xx.h (FLASH_OPTCR_nWRP_Msk 0x7FFF << 16, nWRP_14 and nWRP_15 the
// same bit) and stm32f4xx_hal_flash_ex.h (OB_WRP_SECTOR_14 and _15 both
// 0x4000, _All 0x7FFF) give them; RM0430's text not seen.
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
// against RM0454 §3.4.1 (G0x0: the same flash interface). C0: all of it,
// FLASH_SECR at +0x70 with BOOT_LOCK bit 16 too, checked against RM0490 Rev 5
// §4.4.1 table 18 "Organization of option bytes" (7-bit WRP offsets, factory
// FLASH_OPTR with NBOOT_SEL/NBOOT1/NBOOT0 set and RDP 0xAA) and §4.5.1 table
// 19 (0xAA/0x55 level 0, 0xCC/0x33 level 2). G0's FLASH_SECR not seen in its own manual.
constexpr uint8_t G0_WRP[4] = {0x18, 0x20, 0, 0};

constexpr COptionLayout F1Style(const char* pszLine, uint8_t nRdpLevel0, bool bLevel2, uint16_t nPages,
                                const char* pszSource)
{
    return {pszLine, 0x1FFFF800, 16, EComplement::NextByte, 0, nRdpLevel0, bLevel2, EWrpKind::Bits,
            {F1_WRP[0], F1_WRP[1], F1_WRP[2], F1_WRP[3]}, 32, nPages, NO_FIELD, NO_FIELD, pszSource};
}

constexpr COptionLayout F4Style(const char* pszLine, const char* pszSource, uint8_t nBits = 12)
{
    return {pszLine, 0x1FFFC000, 16, EComplement::None, 1, 0xAA, true, EWrpKind::Bits,
            {F4_WRP[0], F4_WRP[1], 0, 0}, nBits, 1, NO_FIELD, NO_FIELD, pszSource};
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
// words; their option byte tables not seen, 8-bit offsets where a bank has
// 256 pages. Found instead: RM0432 Rev 6 p. 145 (RDP 0xAA level 0, 0xCC
// level 2); the L4 manual's WRP example as quoted on electronics.stackexchange
// (2 KiB pages 0xC5 to 0xE0: 8-bit offsets on the L47x, whose DS10198 gives
// 256 pages and two WRP areas a bank); an L443 reading back a WRP1A start of
// 0x80 after 0 was written (ST community: bit 7 is no field bit there, so
// the L43x's 7-bit mask); an L412's FLASH_OPTR 0xFBFFF8AA with nSWBOOT0
// (bit 26) cleared; a debug probe's L4 option list (0x1FFF7800-0x1FFF7820,
// bank 2's 0x1FFFF808-0x1FFFF820).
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
// RM0468 §4.9; the offsets as ST's stm32h7 FLASH_TypeDef gives them
// (OPTSR_CUR +0x1C, WPSN_CUR1 +0x38, WPSN_CUR2 +0x138 from 0x52002000),
// the manuals' text not seen. Whether USART Read Memory reaches them AN2606
// does not say (its H74x/H72x sections list resources and versions only;
// V9.1 "update option byte support"). The ROM's own DFU names its option area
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

// F04x, F09x: BOOT_SEL (bit 23 of the first word; 1: BOOT0 from the pin,
// 0: from nBOOT0, bit 19) and nBOOT1 (bit 20), which must be set for BOOT0
// to mean the bootloader. Checked: RM0091 Rev 10 §4.1.1 "User and read
// protection option byte" (ST production value 0x00FF55AA) and §2.5 table
// "Boot modes" (empty check on F04x/F09x). Other F0 lines read BOOT_SEL as 1.
constexpr COptionLayout F0BootSelect(COptionLayout layout)
{
    layout.nUserWordOffset = 0;
    layout.nBootSourceBit = 1u << 23;
    layout.bBootSourceSetIsPin = true;
    layout.nBoot1Bit = 1u << 20;
    return layout;
}

// L0, L1: 0x1FF80000, each 32-bit word a 16-bit value and its complement
// above it. Word 0: RDP bits 7:0 (0xAA level 0, 0xCC level 2), WPRMOD (L0)
// or SPRMOD (L1) bit 8; word 1: the user options; then the WRP bits, 16 a
// word at +0x08, +0x0C and, on lines of more sectors, +0x10 (L0 cat. 5) or
// +0x10, +0x14, +0x18, +0x1C, +0x80, +0x84 (L1 cat. 3 to 6). One bit a
// sector of 4 KiB (32 pages of 128 bytes on L0, 16 of 256 on L1); a set bit
// protects while WPRMOD/SPRMOD is clear (with it set the bits select PCROP
// sectors instead, which is not decoded here). Checked: RM0367 Rev 7
// §3.4.4 "Write/erase protection management" (level 0 written as xx55xxAA,
// level 2 as xx33xxCC in the first word; sector protection added by writing
// 1 in the third word) and §3.8.2 (WRPROT: with WPRMOD = 0, 1 protects a
// sector); RM0377 §3.3.1 "NVM organization" (a sector of 32 pages, 4 KiB,
// the granularity of write protection; up to 8x4 bytes of user option
// bytes). L1: RM0038's text not seen; the words as ST's stm32l1xx.h
// OB_TypeDef places them (WRP01 +0x08, WRP23 +0x0C, WRP45 +0x10, WRP67
// +0x14, WRP89 +0x18, WRP1011 +0x1C, reserved 0x20-0x7C, WRP1213 +0x80,
// WRP1415 +0x84; the ST library's option write puts sectors 0-15 in WRP01,
// 16-31 in WRP23, and so on), and the factory words of an L162 as a program
// restores them (0xFFFF0000 at each of those eight words: 0, no sector
// protected, so a set bit protects). Was +0x80 on from the third word,
// which read sectors 32-95 from the wrong words. Its 16-page sectors are as known.
constexpr uint8_t L0_WRP_WORDS[] = {0x08, 0x0C, 0x10};
constexpr uint8_t L1_WRP_WORDS[] = {0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x80, 0x84};

template <size_t N>
constexpr COptionLayout LowPower(const char* pszLine, uint8_t nSectors, uint16_t nPagesPerSector,
                                 const uint8_t (&words)[N], const char* pszSource)
{
    COptionLayout layout = {pszLine, 0x1FF80000, 0, EComplement::NextHalf, 0, 0xAA, true, EWrpKind::Bits,
                            {}, nSectors, nPagesPerSector, NO_FIELD, NO_FIELD, pszSource};
    for (size_t n = 0; n < N && 16 * n < nSectors; ++n) {
        layout.wrpOffsets[2 * n] = words[n];
        layout.wrpOffsets[2 * n + 1] = static_cast<uint8_t>(words[n] + 1);
        layout.nSize = words[n] + 4u;
    }
    layout.bWrpSetProtects = true;
    return layout;
}

constexpr COptionLayout L0Style(const char* pszLine, uint8_t nSectors, const char* pszSource)
{
    return LowPower(pszLine, nSectors, 32, L0_WRP_WORDS, pszSource);
}

constexpr COptionLayout L1Style(const char* pszLine, uint8_t nSectors, const char* pszSource)
{
    return LowPower(pszLine, nSectors, 16, L1_WRP_WORDS, pszSource);
}

// WB, WL: FLASH_OPTR at +0x00 (RDP bits 7:0; nBOOT1 bit 23, nSWBOOT0 bit
// 26, nBOOT0 bit 27, as on the G4), WRP1AR at +0x18, WRP1BR at +0x20, each
// word with its complement in the next, page offsets 8 bits wide where the
// flash has more than 128 pages. The same area holds the radio core's secure
// flash start and boot vector (SFR, SRRVR at +0x70, +0x78), written by its
// own firmware: the area is not written back whole, so the boot selection is
// shown and not changed ("option bytes managed by CPU2 remain inaccessible
// and can't be modified", ST's answer on its community forum for the WB55).
// Checked: RM0453 Rev 5, option byte table beside §4.4.2: SFR at 0x1FFF7870
// and SRRVR at 0x1FFF7878 in the option area (WL); AN2606 table "Bootloader
// activation patterns" (nBoot0_SW set: BOOT0 from the pin, as taken here). WB's area
// (0x1FFF8000 on WB30/35/50/55, RM0434; 0x1FFF7800 on WB10/15, RM0473) and
// its OPTR bits: RM0434's text not seen; the WB55 words agree with Arm's WB
// option-byte flash algorithm (it checks OPTR at 0x1FFF8000 under a mask
// with bits 23, 26 and 27, WRP1AR at 0x1FFF8018 and WRP1BR at 0x1FFF8020
// with 8-bit offsets) and a debug probe's WB option list.
constexpr COptionLayout RadioStyle(const char* pszLine, uint32_t nAddress, uint8_t nMask, const char* pszSource)
{
    COptionLayout layout = {pszLine, nAddress, 0x28, EComplement::NextWord, 0, 0xAA, true, EWrpKind::Areas,
                            {0x18, 0x20}, 2, 1, 0, NO_FIELD, pszSource};
    layout.nBootSourceBit = OPTR_G4_NSWBOOT0;
    layout.bBootSourceSetIsPin = true;
    layout.nBoot1Bit = OPTR_G4_NBOOT1;
    layout.nAreaMask = nMask;
    layout.eEdits = EOptionEdits::Commands;
    return layout;
}

// L5, U5: with TrustZone the option bytes are flash registers, not a memory
// area: FLASH_OPTR at 0x40022040 (RDP bits 7:0; 0xAA level 0, 0x55 level
// 0.5, shown as 1 here, 0xCC level 2), WRP1AR/WRP1BR at 0x40022058/5C,
// WRP2AR/WRP2BR at 0x40022068/6C (start bits 0.., end bits 16.., 7 bits where
// a bank has 128 pages, 8 where 256). Whether the bootloader's Read Memory
// reaches them is not stated in AN2606, whose "Boot constraints on BL"
// (table "BL and boot by product series": L5, U5 Boot_V3_1) says some secure
// option bytes are not accessible to the nonsecure bootloader when TZEN is
// set: the tool reads them (a refusal shows nothing) and changes nothing. Register offsets as ST's register maps give them (RM0438 §6.9,
// RM0456 §7.9); the manuals' text not seen, the offsets the same in two
// flash algorithms' register maps of the L5 and U5 (OPTR +0x40, WRP1AR/BR
// +0x58/+0x5C, WRP2AR/BR +0x68/+0x6C). Bank 2's first page
// is unit nBank2FirstUnit, the tool's erase code for it on the largest part.
constexpr COptionLayout SecureStyle(const char* pszLine, uint8_t nMask, uint16_t nBank2FirstUnit,
                                    const char* pszSource)
{
    COptionLayout layout = {pszLine, 0x40022040, 0x30, EComplement::None, 0, 0xAA, true, EWrpKind::Areas,
                            {0x18, 0x1C}, 2, 1, NO_FIELD, NO_FIELD, pszSource};
    layout.nAreaMask = nMask;
    layout.wrpBank2Offsets[0] = 0x28;
    layout.wrpBank2Offsets[1] = 0x2C;
    layout.nBank2FirstUnit = nBank2FirstUnit;
    layout.eEdits = EOptionEdits::None;
    return layout;
}

// H7A3/7B3/7B0: as the H74x, the flash registers read through Read Memory
// (FLASH_OPTSR_CUR at 0x5200201C, RDP bits 15:8), but FLASH_WPSGN_CUR1R at
// 0x52002038 has 32 bits, each a group of four 8 KiB sectors, 0 protects;
// bank 2's FLASH_WPSGN_CUR2R at 0x52002138. Which code Write Protect takes
// for a group (the sector's or the group's number) is not stated in AN3155
// or AN2606: the state is shown and nothing changed. RM0455 §4.9 offsets as
// ST's register maps give them, not checked against the manual's text.
constexpr COptionLayout H7GroupStyle(const char* pszLine, const char* pszSource)
{
    COptionLayout layout = {pszLine, 0x5200201C, 0x20, EComplement::None, 1, 0xAA, true, EWrpKind::Bits,
                            {0x1C, 0x1D, 0x1E, 0x1F}, 32, 4, NO_FIELD, NO_FIELD, pszSource};
    layout.nBank2Address = 0x52002138;
    layout.nBank2Size = 4;
    for (uint8_t i = 0; i < 4; ++i)
        layout.wrpBank2Offsets[i] = static_cast<uint8_t>(0x20 + i);
    layout.nBank2FirstUnit = 32;
    layout.eEdits = EOptionEdits::None;
    return layout;
}

const COptionRow g_rows[] = {
    // F0: as the F3's words (RM0091 §4 checked, see above). A bit a sector
    // of 4 KiB: 4 pages of 1 KiB or 2 of 2 KiB; on the F09x bits 0-30 the
    // first 124 KiB and bit 31 the last 132 KiB. Checked: RM0091 Rev 10
    // §3.2.1 "Flash memory organization" and §4.1.3 "Write protection option byte".
    {0x444, F1Style("STM32F03x/F030x4/6", 0xAA, true, 4, "RM0091 Rev 10 §3.2.1, §4.1.3 (checked); RM0360 §4")},
    {0x445, F0BootSelect(F1Style("STM32F04x/F070x6", 0xAA, true, 4, "RM0091 Rev 10 §3.2.1, §4.1 (checked); RM0360 §4"))},
    {0x440, F1Style("STM32F05x/F030x8", 0xAA, true, 4, "RM0091 Rev 10 §3.2.1, §4.1.3 (checked); RM0360 §4")},
    {0x448, F1Style("STM32F07x/F070xB", 0xAA, true, 2, "RM0091 Rev 10 §3.2.1, §4.1.3 (checked); RM0360 §4")},
    {0x442, F0BootSelect(F1Style("STM32F09x/F030xC", 0xAA, true, 2, "RM0091 Rev 10 §3.2.1, §4.1 (checked)"))},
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
    {0x463, F4Style("STM32F413/423", "RM0430 §3.7 (bits from ST's stm32f413xx.h)", 15)},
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
    // L0: sectors of 32 pages; L1: of 16 pages (4 KiB each)
    {0x457, L0Style("STM32L01x/02x", 4, "RM0451 §3.3; RM0367 Rev 7 §3.4.4, §3.8.2 (format checked)")},
    {0x425, L0Style("STM32L031/041", 8, "RM0377 §3.3; RM0367 Rev 7 §3.4.4, §3.8.2 (format checked)")},
    {0x417, L0Style("STM32L05x/06x", 16, "RM0367 Rev 7 §3.3, §3.4.4, §3.8.2 (format checked)")},
    {0x447, L0Style("STM32L07x/08x", 48, "RM0376 §3.3; RM0367 Rev 7 §3.4.4, §3.8.2 (format checked)")},
    {0x416, L1Style("STM32L1 cat. 1", 32, "RM0038 §3.4; words from ST's stm32l1xx.h")},
    {0x429, L1Style("STM32L1 cat. 2", 32, "RM0038 §3.4; words from ST's stm32l1xx.h")},
    {0x427, L1Style("STM32L1 cat. 3", 64, "RM0038 §3.4; words from ST's stm32l1xx.h")},
    {0x436, L1Style("STM32L1 cat. 4/cat. 3", 96, "RM0038 §3.4; words from ST's stm32l1xx.h")},
    {0x437, L1Style("STM32L1 cat. 5/cat. 6", 128, "RM0038 §3.4; words from ST's stm32l1xx.h")},
    // WB, WL: Write Protect/Unprotect only; the boot selection shown
    {0x495, RadioStyle("STM32WB30/35/50/55", 0x1FFF8000, 0xFF, "RM0434 §3.4 (not checked)")},
    {0x497, RadioStyle("STM32WLE5/WL55", 0x1FFF7800, 0x7F, "RM0461 §3.4; RM0453 Rev 5 §4.4 (SFR/SRRVR checked)")},
    // L5, U5, H7A3: shown only
    {0x472, SecureStyle("STM32L55x/56x", 0x7F, 256, "RM0438 §6.9 (not checked)")},
    {0x482, SecureStyle("STM32U575/585", 0x7F, 128, "RM0456 §7.9 (not checked)")},
    {0x481, SecureStyle("STM32U59x/5Ax", 0xFF, 256, "RM0456 §7.9 (not checked)")},
    {0x476, SecureStyle("STM32U5Fx/5Gx", 0xFF, 256, "RM0456 §7.9 (not checked)")},
    {0x455, SecureStyle("STM32U535/545", 0x7F, 32, "RM0456 §7.9 (not checked)")},
    {0x480, H7GroupStyle("STM32H7A3/7B3/7B0", "RM0455 §4.9 (offsets from ST's register maps)")},
    // C0
    {0x443, G0Style("STM32C011", "RM0490 Rev 5 §4.4.1 (checked)")},
    {0x453, G0Style("STM32C031", "RM0490 Rev 5 §4.4.1 (checked)")},
    {0x44C, G0Style("STM32C051", "RM0490 Rev 5 §4.4.1 (checked)")},
    {0x493, G0Style("STM32C071", "RM0490 Rev 5 §4.4.1 (checked)")},
    {0x44D, G0Style("STM32C091/092", "RM0490 Rev 5 §4.4.1 (checked)")},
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
