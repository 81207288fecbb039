#include "chip/OptionBytes.h"

#include <algorithm>
#include <utility>

namespace
{
uint32_t LittleWord(const std::vector<uint8_t>& bytes, uint32_t nOffset)
{
    if (nOffset + 4 > bytes.size())
        return 0xFFFFFFFF;
    return bytes[nOffset] | bytes[nOffset + 1] << 8 | bytes[nOffset + 2] << 16 | static_cast<uint32_t>(bytes[nOffset + 3]) << 24;
}

// Each field that has a complement must carry it; erased (both all ones) counts as carried.
bool ComplementsHold(const COptionLayout& layout, const std::vector<uint8_t>& bytes)
{
    switch (layout.eComplement) {
    case EComplement::NextByte:
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            if ((bytes[i] ^ bytes[i + 1]) != 0xFF && !(bytes[i] == 0xFF && bytes[i + 1] == 0xFF))
                return false;
        return true;
    case EComplement::NextWord:
        for (uint32_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const uint32_t nValue = LittleWord(bytes, i), nComplement = LittleWord(bytes, i + 4);
            if ((nValue ^ nComplement) != 0xFFFFFFFF && !(nValue == 0xFFFFFFFF && nComplement == 0xFFFFFFFF))
                return false;
        }
        return true;
    case EComplement::NextHalf:
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const uint32_t nValue = bytes[i] | bytes[i + 1] << 8, nComplement = bytes[i + 2] | bytes[i + 3] << 8;
            if ((nValue ^ nComplement) != 0xFFFF && !(nValue == nComplement && (nValue == 0 || nValue == 0xFFFF)))
                return false;
        }
        return true;
    case EComplement::None:
        break;
    }
    return true;
}

// Units as every caller gives them: ascending, each once.
std::vector<uint32_t> Ascending(std::vector<uint32_t> units)
{
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    return units;
}
}

COptionBytes::COptionBytes(const COptionLayout& layout, std::vector<uint8_t> bytes)
    : m_pLayout(&layout), m_bytes(std::move(bytes))
{
    m_bBank2Read = layout.HasBank2() && m_bytes.size() >= layout.HeldSize();
    m_bytes.resize(layout.HeldSize(), 0xFF);
}

int COptionBytes::RdpLevel() const
{
    const uint8_t nRdp = m_bytes[m_pLayout->nRdpOffset];
    if (nRdp == m_pLayout->nRdpLevel0)
        return 0;
    return m_pLayout->bHasLevel2 && nRdp == RDP_LEVEL2 ? 2 : 1;
}

std::vector<uint32_t> COptionBytes::ProtectedUnits() const
{
    std::vector<uint32_t> units;
    AddUnits(m_pLayout->wrpOffsets, 0, units);
    if (m_bBank2Read)
        AddUnits(m_pLayout->wrpBank2Offsets, m_pLayout->nBank2FirstUnit, units);
    return Ascending(std::move(units));
}

// One bank's fields: bits numbered from its first unit, or areas of page offsets.
void COptionBytes::AddUnits(const uint8_t* pOffsets, uint32_t nFirstUnit, std::vector<uint32_t>& units) const
{
    const COptionLayout& layout = *m_pLayout;
    if (layout.eWrp == EWrpKind::Bits) {
        for (uint32_t nBit = 0; nBit < layout.nWrpFields; ++nBit)
            if ((m_bytes[pOffsets[nBit / 8]] >> (nBit % 8) & 1) == layout.bWrpSetProtects)
                units.push_back(nFirstUnit + nBit);
        return;
    }
    for (uint32_t nArea = 0; nArea < layout.nWrpFields; ++nArea) {
        const uint32_t nWord = Word(pOffsets[nArea]);
        const uint32_t nStart = nWord & layout.nAreaMask, nEnd = nWord >> 16 & layout.nAreaMask;
        for (uint32_t nPage = nStart; nPage <= nEnd; ++nPage)
            units.push_back(nFirstUnit + nPage);
    }
}

bool COptionBytes::BootFromPin() const
{
    if (!HasBootSelection())
        return true;
    const COptionLayout& layout = *m_pLayout;
    const uint32_t nUser = Word(layout.nUserWordOffset);
    const bool bSourceSet = nUser & layout.nBootSourceBit;
    return bSourceSet == layout.bBootSourceSetIsPin && (nUser & layout.nBoot1Bit);
}

bool COptionBytes::BootLocked() const
{
    return m_pLayout->nBootLockOffset != NO_FIELD && (Word(m_pLayout->nBootLockOffset) & SECR_BOOT_LOCK);
}

void COptionBytes::SetBootFromPin()
{
    if (!HasBootSelection())
        return;
    const COptionLayout& layout = *m_pLayout;
    const uint32_t nUser = Word(layout.nUserWordOffset);
    const uint32_t nSource = layout.bBootSourceSetIsPin ? nUser | layout.nBootSourceBit : nUser & ~layout.nBootSourceBit;
    SetWord(layout.nUserWordOffset, nSource | layout.nBoot1Bit);
}

std::string COptionBytes::Describe() const
{
    const std::vector<uint32_t> units = ProtectedUnits();
    return "RDP " + std::to_string(RdpLevel()) + ", 보호 섹터 " + (units.empty() ? "없음" : UnitsText(units)) +
           (BootFromPin() ? "" : ", BOOT0 핀 무시");
}

uint32_t COptionBytes::Word(uint32_t nOffset) const
{
    return LittleWord(m_bytes, nOffset);
}

void COptionBytes::SetWord(uint32_t nOffset, uint32_t nValue)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[nOffset + i] = static_cast<uint8_t>(nValue >> (8 * i));
    switch (m_pLayout->eComplement) {
    case EComplement::NextWord:
        for (int i = 0; i < 4; ++i)
            m_bytes[nOffset + 4 + i] = static_cast<uint8_t>(~nValue >> (8 * i));
        break;
    case EComplement::NextByte:
        m_bytes[nOffset + 1] = static_cast<uint8_t>(~m_bytes[nOffset]);
        m_bytes[nOffset + 3] = static_cast<uint8_t>(~m_bytes[nOffset + 2]);
        break;
    case EComplement::NextHalf:
        m_bytes[nOffset + 2] = static_cast<uint8_t>(~m_bytes[nOffset]);
        m_bytes[nOffset + 3] = static_cast<uint8_t>(~m_bytes[nOffset + 1]);
        break;
    case EComplement::None:
        break;
    }
}

uint32_t ProtectionUnitOfPage(const COptionLayout& layout, uint32_t nPage)
{
    if (layout.eWrp == EWrpKind::Areas)
        return nPage;
    return std::min<uint32_t>(nPage / layout.nPagesPerUnit, layout.nWrpFields - 1u);
}

std::vector<uint32_t> ProtectionUnitsOfPages(const COptionLayout& layout, const std::vector<uint32_t>& pages)
{
    std::vector<uint32_t> units;
    for (uint32_t nPage : pages)
        units.push_back(ProtectionUnitOfPage(layout, nPage));
    return Ascending(std::move(units));
}

std::vector<uint32_t> ProtectionUnitsOfSectors(const COptionLayout& layout, const CFlashLayout& flash,
                                               const std::vector<size_t>& indices)
{
    const std::vector<CFlashSector>& sectors = flash.Sectors();
    const auto firstOfBank2 = std::find_if(sectors.begin(), sectors.end(), [](const CFlashSector& s) { return s.nBank == 2; });
    const uint32_t nBank2Index = static_cast<uint32_t>(firstOfBank2 - sectors.begin());
    std::vector<uint32_t> units;
    for (size_t nIndex : indices) {
        const uint32_t nPage = static_cast<uint32_t>(nIndex);
        if (!layout.HasBank2() || nPage < nBank2Index)
            units.push_back(ProtectionUnitOfPage(layout, nPage));
        else
            units.push_back(layout.nBank2FirstUnit + ProtectionUnitOfPage(layout, nPage - nBank2Index));
    }
    return Ascending(std::move(units));
}

bool CanProtect(const COptionLayout& layout, const std::vector<uint32_t>& units)
{
    // Write Protect takes each unit as one byte.
    if (std::any_of(units.begin(), units.end(), [](uint32_t n) { return n > 0xFF; }))
        return false;
    const auto inBank2 = [&](uint32_t n) { return layout.HasBank2() && n >= layout.nBank2FirstUnit; };
    if (layout.eWrp == EWrpKind::Bits)
        return std::all_of(units.begin(), units.end(), [&](uint32_t n) {
            return (inBank2(n) ? n - layout.nBank2FirstUnit : n) < layout.nWrpFields;
        });
    uint32_t nRuns[2] = {0, 0};
    for (size_t i = 0; i < units.size(); ++i) {
        const bool bBank2 = inBank2(units[i]);
        if ((bBank2 ? units[i] - layout.nBank2FirstUnit : units[i]) > layout.nAreaMask)
            return false;
        nRuns[bBank2] += i == 0 || units[i] != units[i - 1] + 1 || bBank2 != inBank2(units[i - 1]);
    }
    return nRuns[0] <= layout.nWrpFields && nRuns[1] <= layout.nWrpFields;
}

std::string RefuseOptionWrite(const COptionBytes& before, const COptionBytes& after)
{
    const COptionLayout& layout = after.Layout();
    const uint8_t nRdp = after.Bytes()[layout.nRdpOffset];
    if (layout.bHasLevel2 && nRdp == RDP_LEVEL2)
        return "RDP 레벨 2는 쓰지 않습니다!";
    if (nRdp != before.Bytes()[layout.nRdpOffset])
        return "RDP는 바꾸지 않습니다!";
    if (after.BootLocked())
        return "부트 잠금은 쓰지 않습니다!";
    if (!ComplementsHold(layout, after.Bytes()))
        return "옵션 바이트 보수가 맞지 않습니다!";
    // Once the flash holds a program, BOOT0 is the only way back in.
    if (!after.BootFromPin())
        return "BOOT0로 부트로더에 들어갈 수 없게 됩니다!";
    return {};
}

std::string RefuseOptionEdit(const COptionLayout& layout, bool bAreaWrite)
{
    if (layout.eEdits == EOptionEdits::None || (bAreaWrite && layout.eEdits == EOptionEdits::Commands))
        return "옵션 바이트를 바꿀 수 없는 칩입니다!";
    return {};
}

std::string UnitsText(const std::vector<uint32_t>& units)
{
    std::string strText;
    for (size_t i = 0; i < units.size();) {
        size_t j = i;
        while (j + 1 < units.size() && units[j + 1] == units[j] + 1)
            ++j;
        if (!strText.empty())
            strText += ", ";
        strText += std::to_string(units[i]);
        if (j > i) {
            strText += '-';
            strText += std::to_string(units[j]);
        }
        i = j + 1;
    }
    return strText;
}
