// The reset and clock control unit (RCC) of the simulated chip, as far as a
// program started by Go uses it: the internal oscillator, the PLL, the system
// clock switch, the bus prescalers and the clock enables of GPIOA and USART1.
// The PLL locks at once. Each family's unit is a class of its own
// (ClockUnitF1, F4, L4, G0, H7; MakeClockUnit picks it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CClockUnit
{
public:
    virtual ~CClockUnit() = default;

    virtual uint32_t Read(uint32_t nOffset) const = 0;
    virtual void Write(uint32_t nOffset, uint32_t nValue) = 0;

    virtual uint32_t SysClockHz() const = 0;
    virtual uint32_t UsartClockHz() const = 0;      // where USART1 sits
    virtual bool UsartClockOn() const = 0;
    virtual bool GpioaClockOn() const = 0;
    // The flash wait states (the flash controller's ACR) the system clock needs.
    virtual uint32_t WaitStatesNeeded() const = 0;
    // L4, G0: PWR_CR1 as the program writes it (VOS: the voltage range); taken
    // only while the PWR unit's clock is on. Nothing on the others.
    virtual void WritePowerControl(uint32_t /*nValue*/) {}
    virtual uint32_t PowerControl() const { return 0; }
    // What the program did that the silicon does not allow (a PLL out of range, ...).
    const std::vector<std::string>& Faults() const { return m_faults; }

protected:
    void AddFault(std::string strFault) { m_faults.push_back(std::move(strFault)); }
    // AHB (HPRE, the H7's D1CPRE): 0xxx /1, 1000 /2 ... 1111 /512 (64 and 32 skip 32: table).
    static uint32_t AhbDivider(uint32_t nHpre);
    // APB (PPRE, the H7's D2PPRE2): 0xx /1, 100 /2, 101 /4, 110 /8, 111 /16.
    static uint32_t ApbDivider(uint32_t nPpre) { return nPpre & 4 ? 2u << (nPpre & 3) : 1; }
    // One flash wait state per nStepHz of nHz.
    static uint32_t WaitStatesPer(uint32_t nHz, uint32_t nStepHz) { return nHz == 0 ? 0 : (nHz - 1) / nStepHz; }

private:
    std::vector<std::string> m_faults;
};
