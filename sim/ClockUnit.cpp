#include "sim/ClockUnit.h"

namespace
{
constexpr uint32_t HSI_F1 = 8000000;
constexpr uint32_t HSI_F4 = 16000000;
constexpr uint32_t CR_PLLON = 1u << 24;
constexpr uint32_t CR_PLLRDY = 1u << 25;

// AHB: HPRE 0xxx /1, 1000 /2 ... 1111 /512 (64 and 32 skip 32: table).
uint32_t AhbDivider(uint32_t nHpre)
{
    static const uint32_t div[8] = {2, 4, 8, 16, 64, 128, 256, 512};
    return nHpre & 8 ? div[nHpre & 7] : 1;
}

// APB: PPRE 0xx /1, 100 /2, 101 /4, 110 /8, 111 /16.
uint32_t ApbDivider(uint32_t nPpre)
{
    return nPpre & 4 ? 2u << (nPpre & 3) : 1;
}
}

CClockUnit::CClockUnit(ECoreKind eKind) : m_eKind(eKind), m_nCr(0x83)
{
}

uint32_t CClockUnit::Read(uint32_t nOffset) const
{
    if (m_eKind == ECoreKind::F1) {
        switch (nOffset) {
        case 0x00: return m_nCr;
        case 0x04: return m_nCfgr;
        case 0x18: return m_nApb2Enr;
        case 0x1C: return m_nApb1Enr;
        default: return 0;
        }
    }
    switch (nOffset) {
    case 0x00: return m_nCr;
    case 0x04: return m_nPllCfgr;
    case 0x08: return m_nCfgr;
    case 0x30: return m_nAhb1Enr;
    case 0x40: return m_nApb1Enr;
    case 0x44: return m_nApb2Enr;
    default: return 0;
    }
}

void CClockUnit::Write(uint32_t nOffset, uint32_t nValue)
{
    bool bF1 = m_eKind == ECoreKind::F1;
    uint32_t nCfgrOffset = bF1 ? 0x04 : 0x08;
    if (nOffset == 0x00) {
        // HSI stays on (it runs the core); PLLRDY follows PLLON at once.
        m_nCr = (nValue & ~CR_PLLRDY) | 0x3;
        if (m_nCr & CR_PLLON) {
            if (PllHz() == 0)
                m_faults.push_back("RCC: PLL started with an output out of range");
            m_nCr |= CR_PLLRDY;
        }
    } else if (nOffset == nCfgrOffset) {
        uint32_t nPllBits = bF1 ? 0x003F0000u : 0;
        // The PLL's source and multiplier are written only while it is off (RM0008 7.3.2).
        if (bF1 && (m_nCr & CR_PLLON) && ((nValue ^ m_nCfgr) & nPllBits))
            nValue = (nValue & ~nPllBits) | (m_nCfgr & nPllBits);
        uint32_t nSw = nValue & 3;
        // SWS follows SW when the source is ready (the PLL only once locked).
        uint32_t nSws = nSw == 2 && !(m_nCr & CR_PLLRDY) ? (m_nCfgr >> 2 & 3) : nSw;
        m_nCfgr = (nValue & ~0xCu) | nSws << 2;
    } else if (!bF1 && nOffset == 0x04) {
        if (m_nCr & CR_PLLON)
            return;     // RM0090 6.3.2: written only while the PLL is off
        m_nPllCfgr = nValue;
    } else if (!bF1 && nOffset == 0x30) {
        m_nAhb1Enr = nValue;
    } else if (nOffset == (bF1 ? 0x18u : 0x44u)) {
        m_nApb2Enr = nValue;
    } else if (nOffset == (bF1 ? 0x1Cu : 0x40u)) {
        m_nApb1Enr = nValue;
    }
}

uint32_t CClockUnit::PllHz() const
{
    if (m_eKind == ECoreKind::F1) {
        // HSI/2 or HSE; no crystal is modelled, so HSE gives nothing.
        if (m_nCfgr & (1u << 16))
            return 0;
        uint32_t nMul = (m_nCfgr >> 18) & 0xF;
        uint64_t nHz = uint64_t{HSI_F1 / 2} * (nMul >= 14 ? 16 : nMul + 2);
        return nHz <= 72000000 ? static_cast<uint32_t>(nHz) : 0;
    }
    if (m_nPllCfgr & (1u << 22))
        return 0;
    uint32_t nM = m_nPllCfgr & 0x3F, nN = (m_nPllCfgr >> 6) & 0x1FF, nP = 2 * (((m_nPllCfgr >> 16) & 3) + 1);
    if (nM < 2 || nN < 50 || nN > 432)
        return 0;
    uint64_t nVco = uint64_t{HSI_F4} / nM * nN;
    if (nVco < 100000000 || nVco > 432000000 || nVco / nP > 168000000)
        return 0;
    return static_cast<uint32_t>(nVco / nP);
}

uint32_t CClockUnit::SysClockHz() const
{
    uint32_t nSws = m_nCfgr >> 2 & 3;
    uint32_t nHz = nSws == 2 ? PllHz() : m_eKind == ECoreKind::F1 ? HSI_F1 : HSI_F4;
    return nHz / AhbDivider(m_nCfgr >> 4 & 0xF);
}

uint32_t CClockUnit::UsartClockHz() const
{
    uint32_t nPpre2 = m_eKind == ECoreKind::F1 ? m_nCfgr >> 11 & 7 : m_nCfgr >> 13 & 7;
    return SysClockHz() / ApbDivider(nPpre2);
}

bool CClockUnit::UsartClockOn() const
{
    return m_nApb2Enr & (m_eKind == ECoreKind::F1 ? 1u << 14 : 1u << 4);
}

bool CClockUnit::GpioaClockOn() const
{
    return m_eKind == ECoreKind::F1 ? (m_nApb2Enr & (1u << 2)) != 0 : (m_nAhb1Enr & 1u) != 0;
}

uint32_t CClockUnit::WaitStatesNeeded() const
{
    // F1: one wait state per 24 MHz (RM0008 3.3.3); F4 at 2.7-3.6 V: per 30 MHz (RM0090 3.4.1, table 10).
    uint32_t nStep = m_eKind == ECoreKind::F1 ? 24000000 : 30000000;
    uint32_t nHz = SysClockHz();
    return nHz == 0 ? 0 : (nHz - 1) / nStep;
}
