// The L4's clock unit: RM0394 6.4 (RCC_CR, RCC_CFGR, RCC_PLLCFGR,
// RCC_AHB2ENR, RCC_APB1ENR1, RCC_APB2ENR, RCC_CCIPR) with the voltage range
// of PWR_CR1 (5.4.1), which bounds the clock and sets the wait states it
// needs (3.3.3). (The manual's text was not at hand; its section numbers are
// unchecked.)
#pragma once

#include "sim/ClockUnitRanged.h"

class CClockUnitL4 : public CClockUnitRanged
{
public:
    CClockUnitL4();

    uint32_t SysClockHz() const override;

private:
    void WriteControl(uint32_t nValue) override;
    void WriteConfig(uint32_t nValue) override;
    uint32_t PllHz() const override;
    uint32_t MsiHz() const;
};
