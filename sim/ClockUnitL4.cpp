#include "sim/ClockUnitL4.h"

#include <algorithm>

namespace
{
constexpr uint32_t HSI16 = 16000000;
// RM0394 6.2.3: MSIRANGE 0-11, 100 kHz to 48 MHz; 6 (4 MHz) at reset.
constexpr uint32_t MSI_HZ[12] = {100000, 200000, 400000, 800000, 1000000, 2000000,
                                 4000000, 8000000, 16000000, 24000000, 32000000, 48000000};
constexpr uint32_t L4_MAX_HZ = 80000000, L4_RANGE2_MAX_HZ = 26000000;
constexpr uint32_t MSION = 1u << 0, MSIRDY = 1u << 1, HSION = 1u << 8, HSIRDY = 1u << 10;
constexpr uint32_t CR_PLLON = 1u << 24, CR_PLLRDY = 1u << 25;
constexpr uint32_t PLLREN = 1u << 24;
}

// The wait states: RM0394 3.3.3, table 9: range 1 one wait state per 16 MHz;
// range 2 up to 6, 12, 18 and 26 MHz.
CClockUnitL4::CClockUnitL4()
    : CClockUnitRanged({0x4C, 0x58, 0x60, 0x88, 11, 0x63, L4_RANGE2_MAX_HZ, 16000000, {6000000, 12000000, 18000000}})
{
}

void CClockUnitL4::WriteControl(uint32_t nValue)
{
    // Each oscillator is ready as soon as it is on; the one the system
    // clock runs from cannot be turned off (RM0394 6.4.1: MSION, HSION).
    uint32_t nSws = m_nCfgr >> 2 & 3;
    uint32_t nCr = nValue & ~(MSIRDY | HSIRDY | CR_PLLRDY);
    if (nSws == 0)
        nCr |= MSION;
    if (nSws == 1)
        nCr |= HSION;
    if (nSws == 3)
        nCr |= CR_PLLON;
    nCr |= (nCr & MSION ? MSIRDY : 0) | (nCr & HSION ? HSIRDY : 0);
    m_nCr = WithPll(nCr);
}

void CClockUnitL4::WriteConfig(uint32_t nValue)
{
    // SWS follows SW when the source is ready: MSI, HSI16, no HSE, the PLL
    // once locked with its R output on.
    uint32_t nSw = nValue & 3;
    bool bReady = nSw == 0 ? (m_nCr & MSIRDY) != 0
                : nSw == 1 ? (m_nCr & HSIRDY) != 0
                : nSw == 3 ? (m_nCr & CR_PLLRDY) && (m_nPllCfgr & PLLREN) : false;
    uint32_t nSws = bReady ? nSw : m_nCfgr >> 2 & 3;
    m_nCfgr = (nValue & ~0xCu) | nSws << 2;
    CheckRange();
}

uint32_t CClockUnitL4::MsiHz() const
{
    return MSI_HZ[std::min<uint32_t>((m_nCr & (1u << 3)) ? m_nCr >> 4 & 0xF : 6, 11)];
}

// RM0394 6.2.5: the main PLL from MSI or HSI16 over PLLM (1-8) into a VCO fed
// 4-16 MHz, times PLLN (8-86) for 64-344 MHz, over PLLR (2, 4, 6, 8) to at
// most 80 MHz; 0 out of range or from HSE (no crystal is modelled).
uint32_t CClockUnitL4::PllHz() const
{
    uint32_t nSrc = m_nPllCfgr & 3;
    uint32_t nIn = 0;
    if (nSrc == 1 && (m_nCr & 1u))
        nIn = MsiHz();
    else if (nSrc == 2 && (m_nCr & (1u << 8)))
        nIn = HSI16;
    return PllOutHz(nIn, 4000000, 2 * ((m_nPllCfgr >> 25 & 3) + 1), L4_MAX_HZ);
}

uint32_t CClockUnitL4::SysClockHz() const
{
    uint32_t nHz = 0;
    switch (m_nCfgr >> 2 & 3) {
    case 0: nHz = MsiHz(); break;
    case 1: nHz = HSI16; break;
    case 3: nHz = PllHz(); break;
    default: break;
    }
    return nHz / AhbDivider(m_nCfgr >> 4 & 0xF);
}
