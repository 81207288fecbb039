#include "sim/ClockUnitF4.h"

namespace
{
constexpr uint32_t HSI_F4 = 16000000;
constexpr uint32_t CR_PLLON = 1u << 24;
constexpr uint32_t PLLCFGR = 0x04, AHB1ENR = 0x30;
}

CClockUnitF4::CClockUnitF4() : CClockUnitHsi({0x08, 0x44, 0x40, 13, 1u << 4, HSI_F4, 30000000})
{
}

uint32_t CClockUnitF4::ReadOther(uint32_t nOffset) const
{
    switch (nOffset) {
    case PLLCFGR: return m_nPllCfgr;
    case AHB1ENR: return m_nAhb1Enr;
    default: return 0;
    }
}

void CClockUnitF4::WriteOther(uint32_t nOffset, uint32_t nValue)
{
    if (nOffset == PLLCFGR && !(m_nCr & CR_PLLON))
        m_nPllCfgr = nValue;    // RM0090 6.3.2: written only while the PLL is off
    else if (nOffset == AHB1ENR)
        m_nAhb1Enr = nValue;
}

uint32_t CClockUnitF4::PllHz() const
{
    if (m_nPllCfgr & (1u << 22))
        return 0;
    uint32_t nM = m_nPllCfgr & 0x3F, nN = (m_nPllCfgr >> 6) & 0x1FF, nP = 2 * (((m_nPllCfgr >> 16) & 3) + 1);
    if (nM < 2 || nN < 50 || nN > 432)
        return 0;
    uint64_t nVco = uint64_t{HSI_F4} / nM * nN;
    if (nVco < 100000000 || nVco > 432000000 || nVco / nP > 168000000)
        return 0;
    return static_cast<uint32_t>(nVco / nP);
}
