// The G0's clock unit: RM0444 5.4 (RCC_CR, RCC_CFGR, RCC_PLLCFGR, RCC_IOPENR,
// RCC_APBENR1, RCC_APBENR2, RCC_CCIPR) with PWR_CR1 (4.4.1) and the wait
// states of 3.3.4. (The manual's text was not at hand; its section numbers
// are unchecked.)
#pragma once

#include "sim/ClockUnitRanged.h"

class CClockUnitG0 : public CClockUnitRanged
{
public:
    CClockUnitG0();

    uint32_t SysClockHz() const override;

private:
    void WriteControl(uint32_t nValue) override;
    void WriteConfig(uint32_t nValue) override;
    uint32_t PllHz() const override;
};
