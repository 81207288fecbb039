#include "sim/ChipOptions.h"

#include "sim/ChipFamily.h"

#include <algorithm>
#include <cstring>

namespace
{
// Offsets as the reference manuals give them: F1 (RM0008) 0x1FFFF800, RDP,
// USER, data, WRP0..3 each with its complement byte; F4 (RM0090) 0x1FFFC000,
// RDP at +1, nWRP at +8; G0 (RM0444, RM0454) and L4 (RM0394) 0x1FFF7800,
// 64-bit pairs of value and complement: OPTR +0, WRP1AR +0x18, WRP1BR +0x20,
// G0 also WRP2AR +0x48, WRP2BR +0x50 (bank 2) and SECR +0x70; H7 (RM0433)
// the flash registers: OPTSR_CUR at 0x5200201C (RDP at +1), WPSN_CUR1R
// +0x1C, and bank 2's WPSN_CUR2R at 0x52002138 as a second area.
constexpr uint32_t AREA_A = 0x18, AREA_B = 0x20, BANK2_AREA_A = 0x48, BANK2_AREA_B = 0x50;
constexpr uint32_t AREA_NONE = 0x000000FF;      // start > end
constexpr uint32_t G0_BANK2_FIRST_UNIT = 256;
constexpr uint32_t G0_NBOOT_SEL = 1u << 24, G0_NBOOT1 = 1u << 25, G0_NBOOT0 = 1u << 26;
constexpr uint8_t F1_RDP_OFF = 0xA5, RDP_LEVEL0 = 0xAA, RDP_LEVEL1 = 0xBB;
constexpr uint32_t H7_WPSN1 = 0x1C, H7_WPSN2 = 0x20, H7_SECTORS_A_BANK = 8;

CChipOptions::EStyle StyleOf(const CChipFamily& family)
{
    const std::string strName = family.pszName;
    if (strName == "f1" || strName == "f1xl" || strName == "f0")
        return CChipOptions::EStyle::F1;
    if (strName == "f4")
        return CChipOptions::EStyle::F4;
    if (strName == "g0")
        return CChipOptions::EStyle::G0;
    if (strName == "l4")
        return CChipOptions::EStyle::L4;
    if (strName == "h7")
        return CChipOptions::EStyle::H7;
    return CChipOptions::EStyle::None;
}
}

CChipOptions::CChipOptions(const CChipFamily& family, uint32_t nPages, bool bReadProtected)
    : m_eStyle(StyleOf(family)), m_nPages(nPages), m_nBank2Page(family.bDualBank ? nPages / 2 : nPages)
{
    switch (m_eStyle) {
    case EStyle::F1:
        m_nAddress = 0x1FFFF800;
        m_bytes.assign(16, 0xFF);
        // F1/F0 pages of 1 KiB: 4 a bit; of 2 KiB: 2 a bit.
        m_nPagesPerBit = family.DefaultPageSize(family.nDefaultFlash) >= 2048 ? 2 : 4;
        break;
    case EStyle::F4:
        m_nAddress = 0x1FFFC000;
        m_bytes.assign(16, 0xFF);
        m_bytes[0] = 0xEC;
        m_bytes[9] = 0x0F;      // nWRP 11..8 set, SPRMOD clear
        break;
    case EStyle::G0:
        m_nAddress = 0x1FFF7800;
        m_bytes.assign(0x78, 0xFF);
        SetWord(0x00, 0xFFFFFEAA);      // the factory value: nBOOT_SEL, nBOOT1, nBOOT0 set
        for (uint32_t nOffset : {AREA_A, AREA_B, BANK2_AREA_A, BANK2_AREA_B})
            SetWord(nOffset, AREA_NONE);
        SetWord(0x70, 0x00000000);
        break;
    case EStyle::L4:
        m_nAddress = 0x1FFF7800;
        m_bytes.assign(0x28, 0xFF);
        SetWord(0x00, 0xFFEFF8AA);
        SetWord(AREA_A, AREA_NONE);
        SetWord(AREA_B, AREA_NONE);
        break;
    case EStyle::H7:
        m_nAddress = 0x5200201C;
        m_nBank2Address = 0x52002138;
        m_bytes.assign(0x24, 0x00);
        m_bytes[0] = 0xF0;              // OPTSR_CUR 0x1BF6AAF0
        m_bytes[2] = 0xF6;
        m_bytes[3] = 0x1B;
        m_bytes[H7_WPSN1] = 0xFF;
        m_bytes[H7_WPSN2] = 0xFF;
        break;
    case EStyle::None:
        break;
    }
    m_nSize = m_eStyle == EStyle::H7 ? 0x20 : static_cast<uint32_t>(m_bytes.size());
    SetReadProtected(bReadProtected);
}

bool CChipOptions::Contains(uint32_t nAddress, uint32_t nLen) const
{
    if (Writable(nAddress, nLen))
        return true;
    const uint32_t nBank2Size = static_cast<uint32_t>(m_bytes.size()) - m_nSize;
    return nBank2Size && nAddress >= m_nBank2Address && uint64_t{nAddress} + nLen <= uint64_t{m_nBank2Address} + nBank2Size;
}

bool CChipOptions::Writable(uint32_t nAddress, uint32_t nLen) const
{
    return Has() && nAddress >= m_nAddress && uint64_t{nAddress} + nLen <= uint64_t{m_nAddress} + m_nSize;
}

std::vector<uint8_t> CChipOptions::Read(uint32_t nAddress, uint32_t nLen) const
{
    const uint32_t nOffset = Writable(nAddress, nLen) ? nAddress - m_nAddress : m_nSize + (nAddress - m_nBank2Address);
    return std::vector<uint8_t>(m_bytes.begin() + nOffset, m_bytes.begin() + nOffset + nLen);
}

bool CChipOptions::ReadProtected() const
{
    switch (m_eStyle) {
    case EStyle::F1: return m_bytes[0] != F1_RDP_OFF;
    case EStyle::F4:
    case EStyle::H7: return m_bytes[1] != RDP_LEVEL0;
    case EStyle::G0:
    case EStyle::L4: return m_bytes[0] != RDP_LEVEL0;
    case EStyle::None: break;
    }
    return false;
}

void CChipOptions::SetReadProtected(bool bProtected)
{
    switch (m_eStyle) {
    case EStyle::F1:
        m_bytes[0] = bProtected ? 0x00 : F1_RDP_OFF;
        m_bytes[1] = static_cast<uint8_t>(~m_bytes[0]);
        break;
    case EStyle::F4:
    case EStyle::H7:
        m_bytes[1] = bProtected ? RDP_LEVEL1 : RDP_LEVEL0;
        break;
    case EStyle::G0:
    case EStyle::L4:
        SetWord(0, (Word(0) & ~0xFFu) | (bProtected ? RDP_LEVEL1 : RDP_LEVEL0));
        break;
    case EStyle::None:
        break;
    }
}

uint32_t CChipOptions::UnitCount() const
{
    switch (m_eStyle) {
    case EStyle::F1: return 32;
    case EStyle::F4: return 12;
    case EStyle::H7: return 2 * H7_SECTORS_A_BANK;
    case EStyle::G0:
    case EStyle::L4: return std::min<uint32_t>(m_nBank2Page, 128);
    case EStyle::None: break;
    }
    return m_nPages;
}

uint32_t CChipOptions::UnitOfPage(uint32_t nPage) const
{
    if (m_eStyle == EStyle::F1)
        return std::min(nPage / m_nPagesPerBit, 31u);
    if (m_eStyle == EStyle::G0 && nPage >= m_nBank2Page)
        return G0_BANK2_FIRST_UNIT + (nPage - m_nBank2Page);
    return nPage;
}

bool CChipOptions::InArea(uint32_t nOffset, uint32_t nUnit) const
{
    const uint32_t nWord = Word(nOffset);
    return nUnit >= (nWord & 0x7F) && nUnit <= (nWord >> 16 & 0x7F);
}

bool CChipOptions::IsPageProtected(uint32_t nPage) const
{
    const uint32_t nUnit = UnitOfPage(nPage);
    switch (m_eStyle) {
    case EStyle::F1: return !(m_bytes[8 + 2 * (nUnit / 8)] >> (nUnit % 8) & 1);
    case EStyle::F4: return nUnit < 12 && !(m_bytes[8 + nUnit / 8] >> (nUnit % 8) & 1);
    case EStyle::H7:
        return nUnit < 2 * H7_SECTORS_A_BANK &&
               !(m_bytes[nUnit < H7_SECTORS_A_BANK ? H7_WPSN1 : H7_WPSN2] >> (nUnit % H7_SECTORS_A_BANK) & 1);
    case EStyle::G0:
    case EStyle::L4:
        if (nUnit >= G0_BANK2_FIRST_UNIT)
            return InArea(BANK2_AREA_A, nUnit - G0_BANK2_FIRST_UNIT) || InArea(BANK2_AREA_B, nUnit - G0_BANK2_FIRST_UNIT);
        return InArea(AREA_A, nUnit) || InArea(AREA_B, nUnit);
    case EStyle::None: break;
    }
    return false;
}

std::vector<uint32_t> CChipOptions::ProtectedUnits() const
{
    std::vector<uint32_t> units;
    for (uint32_t nPage = 0; nPage < m_nPages; ++nPage)
        if (IsPageProtected(nPage) && (units.empty() || units.back() != UnitOfPage(nPage)))
            units.push_back(UnitOfPage(nPage));
    return units;
}

bool CChipOptions::Protect(const std::vector<uint32_t>& units)
{
    std::vector<uint32_t> sorted = units;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (Areas()) {
        // Two areas a bank: each bank's codes must make at most two runs.
        std::vector<std::pair<uint32_t, uint32_t>> runs[2];
        for (uint32_t nUnit : sorted) {
            const bool bBank2 = m_eStyle == EStyle::G0 && nUnit >= G0_BANK2_FIRST_UNIT;
            const uint32_t nPage = bBank2 ? nUnit - G0_BANK2_FIRST_UNIT : nUnit;
            auto& bank = runs[bBank2];
            if (!bank.empty() && bank.back().second + 1 == nPage)
                bank.back().second = nPage;
            else
                bank.push_back({nPage, nPage});
        }
        if (runs[0].size() > 2 || runs[1].size() > 2)
            return false;
        const uint32_t offsets[2][2] = {{AREA_A, AREA_B}, {BANK2_AREA_A, BANK2_AREA_B}};
        for (int nBank = 0; nBank < (m_eStyle == EStyle::G0 ? 2 : 1); ++nBank) {
            runs[nBank].resize(2, {0xFF, 0});
            for (int nArea = 0; nArea < 2; ++nArea)
                SetWord(offsets[nBank][nArea], runs[nBank][nArea].first | runs[nBank][nArea].second << 16);
        }
        return true;
    }
    Unprotect();
    for (uint32_t nUnit : sorted) {
        if (m_eStyle == EStyle::H7) {
            m_bytes[nUnit < H7_SECTORS_A_BANK ? H7_WPSN1 : H7_WPSN2] &= static_cast<uint8_t>(~(1u << (nUnit % H7_SECTORS_A_BANK)));
            continue;
        }
        const uint32_t nOffset = m_eStyle == EStyle::F1 ? 8 + 2 * (nUnit / 8) : 8 + nUnit / 8;
        m_bytes[nOffset] &= static_cast<uint8_t>(~(1u << (nUnit % 8)));
        if (m_eStyle == EStyle::F1)
            m_bytes[nOffset + 1] = static_cast<uint8_t>(~m_bytes[nOffset]);
    }
    return true;
}

void CChipOptions::Unprotect()
{
    switch (m_eStyle) {
    case EStyle::F1:
        for (uint32_t nOffset = 8; nOffset < 16; ++nOffset)
            m_bytes[nOffset] = 0xFF;
        break;
    case EStyle::F4:
        m_bytes[8] = 0xFF;
        m_bytes[9] |= 0x0F;
        break;
    case EStyle::H7:
        m_bytes[H7_WPSN1] = 0xFF;
        m_bytes[H7_WPSN2] = 0xFF;
        break;
    case EStyle::G0:
        SetWord(BANK2_AREA_A, AREA_NONE);
        SetWord(BANK2_AREA_B, AREA_NONE);
        [[fallthrough]];
    case EStyle::L4:
        SetWord(AREA_A, AREA_NONE);
        SetWord(AREA_B, AREA_NONE);
        break;
    case EStyle::None:
        break;
    }
}

void CChipOptions::Replace(const std::vector<uint8_t>& bytes)
{
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), m_nSize), m_bytes.begin());
}

// G0: nBOOT_SEL set takes BOOT0 from nBOOT0, not the pin; BOOT0 high starts
// system memory when nBOOT1 is set; BOOT0 low starts the flash, or the
// bootloader while the flash is empty.
bool CChipOptions::StartsBootloader(bool bBoot0, bool bFlashEmpty) const
{
    if (m_eStyle != EStyle::G0)
        return bBoot0;
    const uint32_t nOptr = Word(0);
    const bool bBoot0Signal = nOptr & G0_NBOOT_SEL ? !(nOptr & G0_NBOOT0) : bBoot0;
    if (bBoot0Signal)
        return (nOptr & G0_NBOOT1) != 0;
    return bFlashEmpty;
}

void CChipOptions::SetBootFromPin(bool bFromPin)
{
    if (m_eStyle == EStyle::G0)
        SetWord(0, bFromPin ? Word(0) & ~G0_NBOOT_SEL : Word(0) | G0_NBOOT_SEL);
}

uint32_t CChipOptions::Word(uint32_t nOffset) const
{
    uint32_t nValue = 0;
    std::memcpy(&nValue, m_bytes.data() + nOffset, 4);
    return nValue;
}

void CChipOptions::SetWord(uint32_t nOffset, uint32_t nValue)
{
    const uint32_t nComplement = ~nValue;
    std::memcpy(m_bytes.data() + nOffset, &nValue, 4);
    std::memcpy(m_bytes.data() + nOffset + 4, &nComplement, 4);
}
