// The F4's clock unit: RM0090 6.3 (RCC_CR, RCC_PLLCFGR, RCC_CFGR,
// RCC_AHB1ENR, RCC_APB2ENR). HSI at 16 MHz; the main PLL from HSI (no
// crystal is modelled); at 2.7-3.6 V one flash wait state per 30 MHz
// (RM0090 3.4.1, table 10).
#pragma once

#include "sim/ClockUnitHsi.h"

class CClockUnitF4 : public CClockUnitHsi
{
public:
    CClockUnitF4();

    bool GpioaClockOn() const override { return (m_nAhb1Enr & 1u) != 0; }

private:
    uint32_t PllHz() const override;
    uint32_t ReadOther(uint32_t nOffset) const override;
    void WriteOther(uint32_t nOffset, uint32_t nValue) override;

    uint32_t m_nPllCfgr = 0x24003010;   // the reset value
    uint32_t m_nAhb1Enr = 0;
};
