// What the L4's and G0's clock units share: RCC_CR 0x00, RCC_CFGR 0x08 and
// RCC_PLLCFGR 0x0C (written only while the PLL is off), the enable registers,
// USART1's clock chosen in RCC_CCIPR, and the voltage range of PWR_CR1,
// which bounds the system clock and sets the wait states it needs.
#pragma once

#include "sim/ClockUnit.h"

class CClockUnitRanged : public CClockUnit
{
public:
    uint32_t Read(uint32_t nOffset) const override;
    void Write(uint32_t nOffset, uint32_t nValue) override;

    uint32_t UsartClockHz() const override;
    uint32_t WaitStatesNeeded() const override;
    bool UsartClockOn() const override { return (m_nApb2Enr & (1u << 14)) != 0; }
    bool GpioaClockOn() const override { return (m_nIopEnr & 1u) != 0; }
    void WritePowerControl(uint32_t nValue) override;
    uint32_t PowerControl() const override { return m_nPwrCr1; }

protected:
    struct CLayout
    {
        uint32_t nIopEnr, nApb1Enr1, nApb2Enr, nCcipr;     // offsets
        uint32_t nPpreShift;                               // the PCLK prescaler USART1 sits behind
        uint32_t nCrReset;
        uint32_t nRangeTwoMaxHz;
        // The flash wait states: one per nRangeOneStepHz in range 1; in range 2
        // one more past each of nRangeTwoSteps.
        uint32_t nRangeOneStepHz;
        uint32_t nRangeTwoSteps[3];
    };
    explicit CClockUnitRanged(const CLayout& layout);

    virtual void WriteControl(uint32_t nValue) = 0;
    virtual void WriteConfig(uint32_t nValue) = 0;
    // The PLL's output from RCC_CR and RCC_PLLCFGR as they are; 0 out of range.
    virtual uint32_t PllHz() const = 0;
    // nCr with PLLRDY when PLLON starts a PLL in range; a fault when not.
    uint32_t WithPll(uint32_t nCr);
    // The main PLL fed nInHz: over PLLM (1-8) into a VCO fed nMinVcoInHz to
    // 16 MHz, times PLLN (8-86) for 64-344 MHz, over nR to at most nMaxHz; 0 out of range.
    uint32_t PllOutHz(uint32_t nInHz, uint32_t nMinVcoInHz, uint32_t nR, uint32_t nMaxHz) const;
    bool RangeTwo() const { return (m_nPwrCr1 >> 9 & 3) == 2; }
    void CheckRange();

    uint32_t m_nCr;
    uint32_t m_nCfgr = 0;
    uint32_t m_nPllCfgr = 0x1000;
    uint32_t m_nIopEnr = 0;             // L4: RCC_AHB2ENR
    uint32_t m_nApb1Enr1 = 0;           // G0: RCC_APBENR1
    uint32_t m_nApb2Enr = 0;
    uint32_t m_nCcipr = 0;
    uint32_t m_nPwrCr1 = 0x200;         // the reset value: range 1

private:
    CLayout m_layout;
};
