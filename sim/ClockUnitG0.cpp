#include "sim/ClockUnitG0.h"

namespace
{
constexpr uint32_t HSI16 = 16000000;
constexpr uint32_t G0_MAX_HZ = 64000000, G0_RANGE2_MAX_HZ = 16000000;
constexpr uint32_t HSION = 1u << 8, HSIRDY = 1u << 10;
constexpr uint32_t CR_PLLON = 1u << 24, CR_PLLRDY = 1u << 25;
constexpr uint32_t PLLREN = 1u << 28;
constexpr uint32_t NO_STEP = 0xFFFFFFFFu;
}

// The wait states: RM0444 3.3.4, table 14: range 1 one wait state per 24 MHz;
// range 2 up to 8 and 16 MHz.
CClockUnitG0::CClockUnitG0()
    : CClockUnitRanged({0x34, 0x3C, 0x40, 0x54, 12, 0x500, G0_RANGE2_MAX_HZ, 24000000, {8000000, NO_STEP, NO_STEP}})
{
}

void CClockUnitG0::WriteControl(uint32_t nValue)
{
    // HSI16 runs the core at reset and stays on while it or the PLL it
    // feeds is the system clock (RM0444 5.4.1); ready as soon as it is on.
    uint32_t nSws = m_nCfgr >> 3 & 7;
    uint32_t nCr = nValue & ~(HSIRDY | CR_PLLRDY);
    if (nSws == 0)
        nCr |= HSION;
    if (nSws == 2)
        nCr |= CR_PLLON;
    nCr |= nCr & HSION ? HSIRDY : 0;
    m_nCr = WithPll(nCr);
}

void CClockUnitG0::WriteConfig(uint32_t nValue)
{
    // SW[2:0]: HSISYS, HSE (none), PLLRCLK once locked with R on; the
    // others (LSI, LSE, HSI48) are not modelled and never become ready.
    uint32_t nSw = nValue & 7;
    bool bReady = nSw == 0 ? (m_nCr & HSIRDY) != 0 : nSw == 2 ? (m_nCr & CR_PLLRDY) && (m_nPllCfgr & PLLREN) : false;
    uint32_t nSws = bReady ? nSw : m_nCfgr >> 3 & 7;
    m_nCfgr = (nValue & ~0x38u) | nSws << 3;
    CheckRange();
}

// RM0444 5.2.4: HSI16 (or HSE, not modelled) over PLLM (1-8) into a VCO fed
// 2.66-16 MHz, times PLLN (8-86) for 64-344 MHz, over PLLR (2-8; 0 is
// reserved) to at most 64 MHz.
uint32_t CClockUnitG0::PllHz() const
{
    uint32_t nIn = (m_nPllCfgr & 3) == 2 && (m_nCr & (1u << 8)) ? HSI16 : 0;
    uint32_t nR = (m_nPllCfgr >> 29 & 7) + 1;
    return nR == 1 ? 0 : PllOutHz(nIn, 2660000, nR, G0_MAX_HZ);
}

uint32_t CClockUnitG0::SysClockHz() const
{
    uint32_t nHz = 0;
    switch (m_nCfgr >> 3 & 7) {
    case 0: nHz = HSI16 >> (m_nCr >> 11 & 7); break;     // HSISYS: HSI16 over HSIDIV
    case 2: nHz = PllHz(); break;
    default: break;
    }
    // HPRE sits at bits 11:8 here.
    return nHz / AhbDivider(m_nCfgr >> 8 & 0xF);
}
