// The H7's clock unit (H743/753): RM0433 8.7 (RCC_CR with HSIDIV, RCC_CFGR,
// RCC_D1CFGR, RCC_D2CFGR, RCC_D2CCIP2R, RCC_AHB4ENR, RCC_APB2ENR; offsets and
// bits from ST's device header); HSI at 64 MHz, its PLLs not modelled (a
// switch to one is refused as a fault). The registers the RAM loader touches,
// offsets and bits as ST's device header gives them: RCC_CR 0x00 (HSION 0,
// HSIRDY 2, HSIDIV 4:3, HSIDIVF 5, PLL1ON 24), RCC_CFGR 0x10 (SW 2:0, SWS
// 5:3), RCC_D1CFGR 0x18 (HPRE 3:0, D1CPRE 11:8), RCC_D2CFGR 0x1C (D2PPRE2
// 10:8), RCC_D2CCIP2R 0x54 (USART16SEL 5:3), RCC_AHB4ENR 0xE0 (GPIOAEN 0),
// RCC_APB2ENR 0xF0 (USART1EN 4).
#pragma once

#include "sim/ClockUnit.h"

class CClockUnitH7 : public CClockUnit
{
public:
    uint32_t Read(uint32_t nOffset) const override;
    void Write(uint32_t nOffset, uint32_t nValue) override;

    uint32_t SysClockHz() const override;
    uint32_t UsartClockHz() const override;
    bool UsartClockOn() const override { return (m_nApb2Enr & (1u << 4)) != 0; }
    bool GpioaClockOn() const override { return (m_nAhb4Enr & 1u) != 0; }
    uint32_t WaitStatesNeeded() const override;

private:
    // The AXI/AHB clock (HCLK).
    uint32_t HclkHz() const { return SysClockHz() / AhbDivider(m_nD1Cfgr & 0xF); }

    uint32_t m_nCr = 0x25;
    uint32_t m_nCfgr = 0;
    uint32_t m_nD1Cfgr = 0, m_nD2Cfgr = 0, m_nD2Ccip2r = 0;
    uint32_t m_nAhb4Enr = 0;
    uint32_t m_nApb2Enr = 0;
};
