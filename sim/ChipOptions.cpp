#include "sim/ChipOptions.h"

#include "sim/ChipFamily.h"

#include <algorithm>
#include <cstring>

namespace
{
// Offsets as the reference manuals give them: F1 (RM0008) 0x1FFFF800, RDP,
// USER, data, WRP0..3 each with its complement byte; F4 (RM0090) 0x1FFFC000,
// RDP at +1, nWRP at +8; G0 (RM0444) 0x1FFF7800, 64-bit pairs of value and
// complement: OPTR +0, WRP1AR +0x18, WRP1BR +0x20, SECR +0x70.
constexpr uint32_t G0_WRP_A = 0x18, G0_WRP_B = 0x20;
constexpr uint32_t G0_NBOOT_SEL = 1u << 24, G0_NBOOT1 = 1u << 25, G0_NBOOT0 = 1u << 26;
constexpr uint8_t F1_RDP_OFF = 0xA5, RDP_LEVEL0 = 0xAA, RDP_LEVEL1 = 0xBB;

CChipOptions::EStyle StyleOf(const CChipFamily& family)
{
    const std::string strName = family.pszName;
    if (strName == "f1" || strName == "f1xl" || strName == "f0")
        return CChipOptions::EStyle::F1;
    if (strName == "f4")
        return CChipOptions::EStyle::F4;
    if (strName == "g0")
        return CChipOptions::EStyle::G0;
    return CChipOptions::EStyle::None;
}
}

CChipOptions::CChipOptions(const CChipFamily& family, uint32_t nPages, bool bReadProtected)
    : m_eStyle(StyleOf(family)), m_nPages(nPages)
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
        SetWord(G0_WRP_A, 0x000000FF);
        SetWord(G0_WRP_B, 0x000000FF);
        SetWord(0x70, 0x00000000);
        break;
    case EStyle::None:
        break;
    }
    SetReadProtected(bReadProtected);
}

bool CChipOptions::Contains(uint32_t nAddress, uint32_t nLen) const
{
    return Has() && nAddress >= m_nAddress && uint64_t{nAddress} + nLen <= uint64_t{m_nAddress} + m_bytes.size();
}

bool CChipOptions::ReadProtected() const
{
    switch (m_eStyle) {
    case EStyle::F1: return m_bytes[0] != F1_RDP_OFF;
    case EStyle::F4: return m_bytes[1] != RDP_LEVEL0;
    case EStyle::G0: return m_bytes[0] != RDP_LEVEL0;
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
        m_bytes[1] = bProtected ? RDP_LEVEL1 : RDP_LEVEL0;
        break;
    case EStyle::G0:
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
    case EStyle::G0: return std::min<uint32_t>(m_nPages, 128);
    case EStyle::None: break;
    }
    return m_nPages;
}

uint32_t CChipOptions::UnitOfPage(uint32_t nPage) const
{
    return m_eStyle == EStyle::F1 ? std::min(nPage / m_nPagesPerBit, 31u) : nPage;
}

bool CChipOptions::IsPageProtected(uint32_t nPage) const
{
    const uint32_t nUnit = UnitOfPage(nPage);
    switch (m_eStyle) {
    case EStyle::F1: return !(m_bytes[8 + 2 * (nUnit / 8)] >> (nUnit % 8) & 1);
    case EStyle::F4: return nUnit < 12 && !(m_bytes[8 + nUnit / 8] >> (nUnit % 8) & 1);
    case EStyle::G0:
        for (uint32_t nOffset : {G0_WRP_A, G0_WRP_B}) {
            const uint32_t nWord = Word(nOffset);
            if (nUnit >= (nWord & 0x7F) && nUnit <= (nWord >> 16 & 0x7F))
                return true;
        }
        return false;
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
    if (m_eStyle == EStyle::G0) {
        // Two areas: the codes must make at most two runs.
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (uint32_t nUnit : sorted) {
            if (!runs.empty() && runs.back().second + 1 == nUnit)
                runs.back().second = nUnit;
            else
                runs.push_back({nUnit, nUnit});
        }
        if (runs.size() > 2)
            return false;
        runs.resize(2, {0xFF, 0});
        SetWord(G0_WRP_A, runs[0].first | runs[0].second << 16);
        SetWord(G0_WRP_B, runs[1].first | runs[1].second << 16);
        return true;
    }
    Unprotect();
    for (uint32_t nUnit : sorted) {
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
    case EStyle::G0:
        SetWord(G0_WRP_A, 0x000000FF);
        SetWord(G0_WRP_B, 0x000000FF);
        break;
    case EStyle::None:
        break;
    }
}

void CChipOptions::Replace(const std::vector<uint8_t>& bytes)
{
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_bytes.size()), m_bytes.begin());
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
