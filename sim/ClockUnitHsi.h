// What the F1's and F4's clock units share: the core runs from HSI, which
// stays on; one main PLL, ready as soon as PLLON is set; SW and SWS at bits
// 1:0 and 3:2 of RCC_CFGR, HPRE at 7:4, USART1 on APB2.
#pragma once

#include "sim/ClockUnit.h"

class CClockUnitHsi : public CClockUnit
{
public:
    uint32_t Read(uint32_t nOffset) const override;
    void Write(uint32_t nOffset, uint32_t nValue) override;

    uint32_t SysClockHz() const override;
    uint32_t UsartClockHz() const override;
    bool UsartClockOn() const override { return (m_nApb2Enr & m_layout.nUsartEn) != 0; }
    uint32_t WaitStatesNeeded() const override { return WaitStatesPer(SysClockHz(), m_layout.nWaitStepHz); }

protected:
    struct CLayout
    {
        uint32_t nCfgr, nApb2Enr, nApb1Enr;     // offsets
        uint32_t nPpre2Shift;                   // PPRE2 in RCC_CFGR
        uint32_t nUsartEn;                      // USART1EN in RCC_APB2ENR
        uint32_t nHsiHz;
        uint32_t nWaitStepHz;                   // the clock one flash wait state takes
    };
    explicit CClockUnitHsi(const CLayout& layout);

    // The PLL's output; 0 when out of range.
    virtual uint32_t PllHz() const = 0;
    // The RCC_CFGR value taken from what is written.
    virtual uint32_t ConfigTaken(uint32_t nValue) const { return nValue; }
    // The registers besides the shared ones.
    virtual uint32_t ReadOther(uint32_t /*nOffset*/) const { return 0; }
    virtual void WriteOther(uint32_t /*nOffset*/, uint32_t /*nValue*/) {}

    uint32_t m_nCr = 0x83;
    uint32_t m_nCfgr = 0;
    uint32_t m_nApb2Enr = 0;
    uint32_t m_nApb1Enr = 0;

private:
    CLayout m_layout;
};
