#include "sim/ClockUnitRanged.h"

namespace
{
constexpr uint32_t HSI16 = 16000000;
constexpr uint32_t CR_HSIRDY = 1u << 10;
constexpr uint32_t CR_PLLON = 1u << 24;
constexpr uint32_t CR_PLLRDY = 1u << 25;
constexpr uint32_t CFGR = 0x08, PLLCFGR = 0x0C;
}

CClockUnitRanged::CClockUnitRanged(const CLayout& layout) : m_nCr(layout.nCrReset), m_layout(layout)
{
}

uint32_t CClockUnitRanged::Read(uint32_t nOffset) const
{
    if (nOffset == 0x00)
        return m_nCr;
    if (nOffset == CFGR)
        return m_nCfgr;
    if (nOffset == PLLCFGR)
        return m_nPllCfgr;
    if (nOffset == m_layout.nIopEnr)
        return m_nIopEnr;
    if (nOffset == m_layout.nApb1Enr1)
        return m_nApb1Enr1;
    if (nOffset == m_layout.nApb2Enr)
        return m_nApb2Enr;
    return nOffset == m_layout.nCcipr ? m_nCcipr : 0;
}

void CClockUnitRanged::Write(uint32_t nOffset, uint32_t nValue)
{
    if (nOffset == 0x00)
        WriteControl(nValue);
    else if (nOffset == CFGR)
        WriteConfig(nValue);
    else if (nOffset == PLLCFGR && !(m_nCr & CR_PLLON))
        m_nPllCfgr = nValue;    // written only while the PLL is off (RM0394 6.4.4, RM0444 5.4.4)
    else if (nOffset == m_layout.nIopEnr)
        m_nIopEnr = nValue;
    else if (nOffset == m_layout.nApb1Enr1)
        m_nApb1Enr1 = nValue;
    else if (nOffset == m_layout.nApb2Enr)
        m_nApb2Enr = nValue;
    else if (nOffset == m_layout.nCcipr)
        m_nCcipr = nValue;
}

uint32_t CClockUnitRanged::WithPll(uint32_t nCr)
{
    if (nCr & CR_PLLON) {
        if (PllHz() == 0)
            AddFault("RCC: PLL started with an input or output out of range");
        else
            nCr |= CR_PLLRDY;
    }
    return nCr;
}

uint32_t CClockUnitRanged::PllOutHz(uint32_t nInHz, uint32_t nMinVcoInHz, uint32_t nR, uint32_t nMaxHz) const
{
    uint32_t nM = (m_nPllCfgr >> 4 & 7) + 1, nN = m_nPllCfgr >> 8 & 0x7F;
    if (nInHz == 0 || nInHz / nM < nMinVcoInHz || nInHz / nM > 16000000 || nN < 8 || nN > 86)
        return 0;
    uint64_t nVco = uint64_t{nInHz} / nM * nN;
    if (nVco < 64000000 || nVco > 344000000 || nVco / nR > nMaxHz)
        return 0;
    return static_cast<uint32_t>(nVco / nR);
}

// RCC_CCIPR USART1SEL: PCLK2 (the G0's one PCLK), SYSCLK, HSI16 (when on), LSE (not modelled).
uint32_t CClockUnitRanged::UsartClockHz() const
{
    switch (m_nCcipr & 3) {
    case 1: return SysClockHz();
    case 2: return (m_nCr & CR_HSIRDY) ? HSI16 : 0;
    case 3: return 0;
    default: return SysClockHz() / ApbDivider(m_nCfgr >> m_layout.nPpreShift & 7);
    }
}

uint32_t CClockUnitRanged::WaitStatesNeeded() const
{
    uint32_t nHz = SysClockHz();
    if (!RangeTwo())
        return WaitStatesPer(nHz, m_layout.nRangeOneStepHz);
    uint32_t nStates = 0;
    for (uint32_t nStepHz : m_layout.nRangeTwoSteps)
        nStates += nHz > nStepHz ? 1 : 0;
    return nStates;
}

void CClockUnitRanged::WritePowerControl(uint32_t nValue)
{
    if (!(m_nApb1Enr1 & (1u << 28)))    // PWREN
        return;
    uint32_t nVos = nValue >> 9 & 3;
    if (nVos == 0 || nVos == 3)
        AddFault("PWR: VOS written with a reserved value");
    m_nPwrCr1 = nValue;
    CheckRange();
}

void CClockUnitRanged::CheckRange()
{
    uint32_t nMax = m_layout.nRangeTwoMaxHz;
    if (RangeTwo() && SysClockHz() > nMax)
        AddFault("RCC: system clock " + std::to_string(SysClockHz()) + " Hz above range 2's " +
                 std::to_string(nMax) + " Hz");
}
