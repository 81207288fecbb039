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
// Checked: the bit positions of FLASH_OPTCR (RDP bits 8-15, nWRP bits
// 16-27) as the register map of RM0090 §3.9 gives them; the option word at
// +8 holds OPTCR bits 16-31 (RM0090 "Option bytes organization", not checked:
// no copy of that table found; F2 (RM0033) likewise).
constexpr uint8_t F4_WRP[4] = {8, 9, 0, 0};
// G0/C0: 0x1FFF7800, 64-bit double words (value, complement): FLASH_OPTR at
// +0x00 (RDP bits 0-7, nBOOT_SEL 24, nBOOT1 25, nBOOT0 26), WRP1AR at +0x18,
// WRP1BR at +0x20, FLASH_SECR at +0x70 (BOOT_LOCK bit 16). RM0444 §3.4.1,
// RM0490 §3.4.1. Checked: the area 0x1FFF7800-0x1FFF787F, 128 bytes (RM0444
// Rev 5 §3.3.1 table "Flash memory organization for single-bank devices"); the
// factory FLASH_OPTR 0xFFFFFEAA of a G071 (RDP 0xAA, nBOOT_SEL/nBOOT1/nBOOT0
// set) against an ST community report; a programmed C011 not entering its
// bootloader with BOOT0 high (ST community report). The offsets within the
// area not checked.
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

const COptionRow g_rows[] = {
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
    {0x413, F4Style("STM32F405/407/415/417", "RM0090 §3.6, §3.9.10")},
    {0x423, F4Style("STM32F401xB/C", "RM0368 §3.6")},
    {0x433, F4Style("STM32F401xD/E", "RM0368 §3.6")},
    {0x431, F4Style("STM32F411", "RM0383 §3.6")},
    {0x421, F4Style("STM32F446", "RM0390 §3.6")},
    {0x458, F4Style("STM32F410", "RM0401 §3.6")},
    {0x441, F4Style("STM32F412", "RM0402 §3.6")},
    {0x411, F4Style("STM32F2xx", "RM0033 §2.8")},
    // G0 (bank 1's areas; G0B1/C1's bank-2 areas at +0x48/+0x50 are not read).
    {0x466, G0Style("STM32G03x/04x", "RM0444 §3.4.1")},
    {0x456, G0Style("STM32G05x/061", "RM0444 §3.4.1")},
    {0x460, G0Style("STM32G07x/08x", "RM0444 §3.4.1")},
    {0x467, G0Style("STM32G0B1/0C1", "RM0444 §3.4.1")},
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
