#include "sim/ClockUnitF1.h"

namespace
{
constexpr uint32_t HSI_F1 = 8000000;
constexpr uint32_t CR_PLLON = 1u << 24;
constexpr uint32_t CFGR_PLL_BITS = 0x003F0000u;     // PLLSRC, PLLXTPRE, PLLMUL
}

CClockUnitF1::CClockUnitF1() : CClockUnitHsi({0x04, 0x18, 0x1C, 11, 1u << 14, HSI_F1, 24000000})
{
}

// The PLL's source and multiplier are written only while it is off (RM0008 7.3.2).
uint32_t CClockUnitF1::ConfigTaken(uint32_t nValue) const
{
    if ((m_nCr & CR_PLLON) && ((nValue ^ m_nCfgr) & CFGR_PLL_BITS))
        return (nValue & ~CFGR_PLL_BITS) | (m_nCfgr & CFGR_PLL_BITS);
    return nValue;
}

// HSI/2 or HSE; no crystal is modelled, so HSE gives nothing.
uint32_t CClockUnitF1::PllHz() const
{
    if (m_nCfgr & (1u << 16))
        return 0;
    uint32_t nMul = (m_nCfgr >> 18) & 0xF;
    uint64_t nHz = uint64_t{HSI_F1 / 2} * (nMul >= 14 ? 16 : nMul + 2);
    return nHz <= 72000000 ? static_cast<uint32_t>(nHz) : 0;
}
