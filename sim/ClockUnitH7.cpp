#include "sim/ClockUnitH7.h"

namespace
{
constexpr uint32_t HSI_H7 = 64000000;
constexpr uint32_t CSI_H7 = 4000000;
constexpr uint32_t H7_HSION = 1u << 0, H7_HSIRDY = 1u << 2, H7_HSIDIVF = 1u << 5, H7_PLL1ON = 1u << 24;
}

uint32_t CClockUnitH7::Read(uint32_t nOffset) const
{
    switch (nOffset) {
    case 0x00: return m_nCr;
    case 0x10: return m_nCfgr;
    case 0x18: return m_nD1Cfgr;
    case 0x1C: return m_nD2Cfgr;
    case 0x54: return m_nD2Ccip2r;
    case 0xE0: return m_nAhb4Enr;
    case 0xF0: return m_nApb2Enr;
    default: return 0;
    }
}

void CClockUnitH7::Write(uint32_t nOffset, uint32_t nValue)
{
    switch (nOffset) {
    case 0x00: {
        // HSI runs the core here, so it stays on; its divider takes at once.
        uint32_t nCr = (nValue | H7_HSION) & ~(H7_HSIRDY | H7_HSIDIVF);
        if ((nCr & H7_PLL1ON) && !(m_nCr & H7_PLL1ON))
            AddFault("RCC: PLL1 started (the H7's PLLs are not modelled)");
        m_nCr = nCr | H7_HSIRDY | H7_HSIDIVF;
        break;
    }
    case 0x10: {
        uint32_t nSw = nValue & 7;
        if (nSw != 0)
            AddFault("RCC: system clock switched to source " + std::to_string(nSw) + " (only HSI is modelled)");
        uint32_t nSws = nSw == 0 ? 0 : m_nCfgr >> 3 & 7;
        m_nCfgr = (nValue & ~0x38u) | nSws << 3;
        break;
    }
    case 0x18: m_nD1Cfgr = nValue; break;
    case 0x1C: m_nD2Cfgr = nValue; break;
    case 0x54: m_nD2Ccip2r = nValue; break;
    case 0xE0: m_nAhb4Enr = nValue; break;
    case 0xF0: m_nApb2Enr = nValue; break;
    default: break;
    }
}

// The core's clock: HSI over HSIDIV, then D1CPRE.
uint32_t CClockUnitH7::SysClockHz() const
{
    uint32_t nHsi = HSI_H7 >> (m_nCr >> 3 & 3);
    return nHsi / AhbDivider(m_nD1Cfgr >> 8 & 0xF);
}

// USART16SEL: PCLK2 (the AXI/AHB clock over D2PPRE2), PLL2Q and PLL3Q (not
// modelled), HSI's kernel clock, CSI, LSE (not modelled).
uint32_t CClockUnitH7::UsartClockHz() const
{
    switch (m_nD2Ccip2r >> 3 & 7) {
    case 0: return HclkHz() / ApbDivider(m_nD2Cfgr >> 8 & 7);
    case 3: return HSI_H7 >> (m_nCr >> 3 & 3);
    case 4: return CSI_H7;
    default: return 0;
    }
}

// The flash runs on the AXI clock (HCLK). In voltage scale 3, the reset's,
// one wait state per 45 MHz: recalled from RM0433's table of read latencies,
// whose text was not at hand here (unchecked).
uint32_t CClockUnitH7::WaitStatesNeeded() const
{
    return WaitStatesPer(HclkHz(), 45000000);
}
