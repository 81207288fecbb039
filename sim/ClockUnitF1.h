// The F1's clock unit: RM0008 7.3 (RCC_CR, RCC_CFGR, RCC_APB2ENR). HSI at
// 8 MHz; the PLL from HSI/2 (no crystal is modelled), one flash wait state
// per 24 MHz (RM0008 3.3.3).
#pragma once

#include "sim/ClockUnitHsi.h"

class CClockUnitF1 : public CClockUnitHsi
{
public:
    CClockUnitF1();

    bool GpioaClockOn() const override { return (m_nApb2Enr & (1u << 2)) != 0; }

private:
    uint32_t PllHz() const override;
    uint32_t ConfigTaken(uint32_t nValue) const override;
};
