#include "sim/ClockUnitHsi.h"

namespace
{
constexpr uint32_t CR_PLLON = 1u << 24;
constexpr uint32_t CR_PLLRDY = 1u << 25;
}

CClockUnitHsi::CClockUnitHsi(const CLayout& layout) : m_layout(layout)
{
}

uint32_t CClockUnitHsi::Read(uint32_t nOffset) const
{
    if (nOffset == 0x00)
        return m_nCr;
    if (nOffset == m_layout.nCfgr)
        return m_nCfgr;
    if (nOffset == m_layout.nApb2Enr)
        return m_nApb2Enr;
    if (nOffset == m_layout.nApb1Enr)
        return m_nApb1Enr;
    return ReadOther(nOffset);
}

void CClockUnitHsi::Write(uint32_t nOffset, uint32_t nValue)
{
    if (nOffset == 0x00) {
        // HSI stays on (it runs the core); PLLRDY follows PLLON at once.
        m_nCr = (nValue & ~CR_PLLRDY) | 0x3;
        if (m_nCr & CR_PLLON) {
            if (PllHz() == 0)
                AddFault("RCC: PLL started with an output out of range");
            m_nCr |= CR_PLLRDY;
        }
    } else if (nOffset == m_layout.nCfgr) {
        nValue = ConfigTaken(nValue);
        uint32_t nSw = nValue & 3;
        // SWS follows SW when the source is ready (the PLL only once locked).
        uint32_t nSws = nSw == 2 && !(m_nCr & CR_PLLRDY) ? (m_nCfgr >> 2 & 3) : nSw;
        m_nCfgr = (nValue & ~0xCu) | nSws << 2;
    } else if (nOffset == m_layout.nApb2Enr) {
        m_nApb2Enr = nValue;
    } else if (nOffset == m_layout.nApb1Enr) {
        m_nApb1Enr = nValue;
    } else {
        WriteOther(nOffset, nValue);
    }
}

uint32_t CClockUnitHsi::SysClockHz() const
{
    uint32_t nSws = m_nCfgr >> 2 & 3;
    uint32_t nHz = nSws == 2 ? PllHz() : m_layout.nHsiHz;
    return nHz / AhbDivider(m_nCfgr >> 4 & 0xF);
}

uint32_t CClockUnitHsi::UsartClockHz() const
{
    return SysClockHz() / ApbDivider(m_nCfgr >> m_layout.nPpre2Shift & 7);
}
