// The H7's clock unit (RM0433 8.7): the registers the RAM loader touches.
// Offsets and bits as ST's device header gives them: RCC_CR 0x00 (HSION 0,
// HSIRDY 2, HSIDIV 4:3, HSIDIVF 5, PLL1ON 24), RCC_CFGR 0x10 (SW 2:0, SWS
// 5:3), RCC_D1CFGR 0x18 (HPRE 3:0, D1CPRE 11:8), RCC_D2CFGR 0x1C (D2PPRE2
// 10:8), RCC_D2CCIP2R 0x54 (USART16SEL 5:3), RCC_AHB4ENR 0xE0 (GPIOAEN 0),
// RCC_APB2ENR 0xF0 (USART1EN 4).
#include "sim/ClockUnit.h"

namespace
{
constexpr uint32_t HSI_H7 = 64000000;
constexpr uint32_t CSI_H7 = 4000000;
constexpr uint32_t H7_HSION = 1u << 0, H7_HSIRDY = 1u << 2, H7_HSIDIVF = 1u << 5, H7_PLL1ON = 1u << 24;

// HPRE and D1CPRE: 0xxx /1, 1000 /2 ... 1111 /512 (as the AHB prescaler elsewhere).
uint32_t Prescaler(uint32_t nBits)
{
    static const uint32_t div[8] = {2, 4, 8, 16, 64, 128, 256, 512};
    return nBits & 8 ? div[nBits & 7] : 1;
}

// D2PPRE2: 0xx /1, 100 /2, 101 /4, 110 /8, 111 /16.
uint32_t ApbPrescaler(uint32_t nBits)
{
    return nBits & 4 ? 2u << (nBits & 3) : 1;
}
}

uint32_t CClockUnit::ReadH7(uint32_t nOffset) const
{
    switch (nOffset) {
    case 0x00: return m_nCr;
    case 0x10: return m_nCfgr;
    case 0x18: return m_nD1Cfgr;
    case 0x1C: return m_nD2Cfgr;
    case 0x54: return m_nD2Ccip2r;
    case 0xE0: return m_nAhb2Enr;
    case 0xF0: return m_nApb2Enr;
    default: return 0;
    }
}

void CClockUnit::WriteH7(uint32_t nOffset, uint32_t nValue)
{
    switch (nOffset) {
    case 0x00: {
        // HSI runs the core here, so it stays on; its divider takes at once.
        uint32_t nCr = (nValue | H7_HSION) & ~(H7_HSIRDY | H7_HSIDIVF);
        if ((nCr & H7_PLL1ON) && !(m_nCr & H7_PLL1ON))
            m_faults.push_back("RCC: PLL1 started (the H7's PLLs are not modelled)");
        m_nCr = nCr | H7_HSIRDY | H7_HSIDIVF;
        break;
    }
    case 0x10: {
        uint32_t nSw = nValue & 7;
        if (nSw != 0)
            m_faults.push_back("RCC: system clock switched to source " + std::to_string(nSw) + " (only HSI is modelled)");
        uint32_t nSws = nSw == 0 ? 0 : m_nCfgr >> 3 & 7;
        m_nCfgr = (nValue & ~0x38u) | nSws << 3;
        break;
    }
    case 0x18: m_nD1Cfgr = nValue; break;
    case 0x1C: m_nD2Cfgr = nValue; break;
    case 0x54: m_nD2Ccip2r = nValue; break;
    case 0xE0: m_nAhb2Enr = nValue; break;
    case 0xF0: m_nApb2Enr = nValue; break;
    default: break;
    }
}

// The core's clock: HSI over HSIDIV, then D1CPRE.
uint32_t CClockUnit::SysClockHzH7() const
{
    uint32_t nHsi = HSI_H7 >> (m_nCr >> 3 & 3);
    return nHsi / Prescaler(m_nD1Cfgr >> 8 & 0xF);
}

// USART16SEL: PCLK2 (the AXI/AHB clock over D2PPRE2), PLL2Q and PLL3Q (not
// modelled), HSI's kernel clock, CSI, LSE (not modelled).
uint32_t CClockUnit::UsartClockHzH7() const
{
    uint32_t nHclk = SysClockHzH7() / Prescaler(m_nD1Cfgr & 0xF);
    switch (m_nD2Ccip2r >> 3 & 7) {
    case 0: return nHclk / ApbPrescaler(m_nD2Cfgr >> 8 & 7);
    case 3: return HSI_H7 >> (m_nCr >> 3 & 3);
    case 4: return CSI_H7;
    default: return 0;
    }
}

// The flash runs on the AXI clock (HCLK). In voltage scale 3, the reset's,
// one wait state per 45 MHz: recalled from RM0433's table of read latencies,
// whose text was not at hand here (unchecked).
uint32_t CClockUnit::WaitStatesNeededH7() const
{
    uint32_t nHclk = SysClockHzH7() / Prescaler(m_nD1Cfgr & 0xF);
    return nHclk == 0 ? 0 : (nHclk - 1) / 45000000;
}
