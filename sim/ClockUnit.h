// The reset and clock control unit (RCC) of the simulated chip, as far as a
// program started by Go uses it: the internal oscillator, the PLL, the system
// clock switch, the bus prescalers and the clock enables of GPIOA and USART1.
// The PLL locks at once. F1: RM0008 7.3 (RCC_CR, RCC_CFGR, RCC_APB2ENR);
// F4: RM0090 6.3 (RCC_CR, RCC_PLLCFGR, RCC_CFGR, RCC_AHB1ENR, RCC_APB2ENR);
// L4: RM0394 6.4 (RCC_CR, RCC_CFGR, RCC_PLLCFGR, RCC_AHB2ENR, RCC_APB1ENR1,
// RCC_APB2ENR, RCC_CCIPR) with the voltage range of PWR_CR1 (5.4.1), which
// bounds the clock and sets the wait states it needs (3.3.3); G0: RM0444 5.4
// (RCC_CR, RCC_CFGR, RCC_PLLCFGR, RCC_IOPENR, RCC_APBENR1, RCC_APBENR2,
// RCC_CCIPR) with PWR_CR1 (4.4.1) and the wait states of 3.3.4. (L4, G0:
// the manuals' text was not at hand; their section numbers are unchecked.)
#pragma once

#include "sim/CoreKind.h"

#include <cstdint>
#include <string>
#include <vector>

class CClockUnit
{
public:
    explicit CClockUnit(ECoreKind eKind);

    uint32_t Read(uint32_t nOffset) const;
    void Write(uint32_t nOffset, uint32_t nValue);

    uint32_t SysClockHz() const;
    uint32_t UsartClockHz() const;      // APB2, where USART1 sits
    bool UsartClockOn() const;
    bool GpioaClockOn() const;
    // The flash wait states (the flash controller's ACR) the system clock needs.
    uint32_t WaitStatesNeeded() const;
    // L4, G0: PWR_CR1 as the program writes it (VOS: the voltage range); taken
    // only while the PWR unit's clock is on.
    void WritePowerControl(uint32_t nValue);
    uint32_t PowerControl() const { return m_nPwrCr1; }
    // What the program did that the silicon does not allow (a PLL out of range, ...).
    const std::vector<std::string>& Faults() const { return m_faults; }

private:
    uint32_t PllHz() const;
    uint32_t ReadL4(uint32_t nOffset) const;
    void WriteL4(uint32_t nOffset, uint32_t nValue);
    uint32_t PllHzL4() const;
    uint32_t SysClockHzL4() const;
    uint32_t ReadG0(uint32_t nOffset) const;
    void WriteG0(uint32_t nOffset, uint32_t nValue);
    uint32_t PllHzG0() const;
    uint32_t SysClockHzG0() const;
    bool RangeTwo() const { return (m_nPwrCr1 >> 9 & 3) == 2; }
    void CheckRange();

    ECoreKind m_eKind;
    uint32_t m_nCr;
    uint32_t m_nPllCfgr = 0x24003010;   // F4 reset value
    uint32_t m_nCfgr = 0;
    uint32_t m_nAhb1Enr = 0;
    uint32_t m_nApb2Enr = 0;
    uint32_t m_nApb1Enr = 0;
    uint32_t m_nAhb2Enr = 0;            // L4 (G0: RCC_IOPENR)
    uint32_t m_nApb1Enr1 = 0;           // L4 (G0: RCC_APBENR1)
    uint32_t m_nCcipr = 0;              // L4, G0
    uint32_t m_nPwrCr1 = 0x200;         // L4, G0 reset value: range 1
    std::vector<std::string> m_faults;
};
