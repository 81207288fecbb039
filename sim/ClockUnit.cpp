#include "sim/ClockUnit.h"

#include <algorithm>

namespace
{
constexpr uint32_t HSI_F1 = 8000000;
constexpr uint32_t HSI_F4 = 16000000;
constexpr uint32_t HSI16 = 16000000;
// RM0394 6.2.3: MSIRANGE 0-11, 100 kHz to 48 MHz; 6 (4 MHz) at reset.
constexpr uint32_t MSI_HZ[12] = {100000, 200000, 400000, 800000, 1000000, 2000000,
                                 4000000, 8000000, 16000000, 24000000, 32000000, 48000000};
constexpr uint32_t L4_MAX_HZ = 80000000, L4_RANGE2_MAX_HZ = 26000000;
constexpr uint32_t G0_MAX_HZ = 64000000, G0_RANGE2_MAX_HZ = 16000000;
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

CClockUnit::CClockUnit(ECoreKind eKind)
    : m_eKind(eKind), m_nCr(eKind == ECoreKind::L4 ? 0x63 : eKind == ECoreKind::G0 ? 0x500 : 0x83)
{
    if (eKind == ECoreKind::L4 || eKind == ECoreKind::G0)
        m_nPllCfgr = 0x1000;
}

uint32_t CClockUnit::Read(uint32_t nOffset) const
{
    if (m_eKind == ECoreKind::L4)
        return ReadL4(nOffset);
    if (m_eKind == ECoreKind::G0)
        return ReadG0(nOffset);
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
    if (m_eKind == ECoreKind::L4)
        return WriteL4(nOffset, nValue);
    if (m_eKind == ECoreKind::G0)
        return WriteG0(nOffset, nValue);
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
    if (m_eKind == ECoreKind::L4)
        return SysClockHzL4();
    if (m_eKind == ECoreKind::G0)
        return SysClockHzG0();
    uint32_t nSws = m_nCfgr >> 2 & 3;
    uint32_t nHz = nSws == 2 ? PllHz() : m_eKind == ECoreKind::F1 ? HSI_F1 : HSI_F4;
    return nHz / AhbDivider(m_nCfgr >> 4 & 0xF);
}

uint32_t CClockUnit::UsartClockHz() const
{
    if (m_eKind == ECoreKind::L4 || m_eKind == ECoreKind::G0) {
        // RCC_CCIPR USART1SEL: PCLK2 (the G0's one PCLK), SYSCLK, HSI16 (when on), LSE (not modelled).
        uint32_t nPpre = m_eKind == ECoreKind::L4 ? m_nCfgr >> 11 & 7 : m_nCfgr >> 12 & 7;
        switch (m_nCcipr & 3) {
        case 1: return SysClockHz();
        case 2: return (m_nCr & (1u << 10)) ? HSI16 : 0;
        case 3: return 0;
        default: return SysClockHz() / ApbDivider(nPpre);
        }
    }
    uint32_t nPpre2 = m_eKind == ECoreKind::F1 ? m_nCfgr >> 11 & 7 : m_nCfgr >> 13 & 7;
    return SysClockHz() / ApbDivider(nPpre2);
}

bool CClockUnit::UsartClockOn() const
{
    return m_nApb2Enr & (m_eKind == ECoreKind::F4 ? 1u << 4 : 1u << 14);
}

bool CClockUnit::GpioaClockOn() const
{
    if (m_eKind == ECoreKind::L4 || m_eKind == ECoreKind::G0)
        return (m_nAhb2Enr & 1u) != 0;
    return m_eKind == ECoreKind::F1 ? (m_nApb2Enr & (1u << 2)) != 0 : (m_nAhb1Enr & 1u) != 0;
}

uint32_t CClockUnit::WaitStatesNeeded() const
{
    if (m_eKind == ECoreKind::L4) {
        // RM0394 3.3.3, table 9: range 1 one wait state per 16 MHz; range 2
        // up to 6, 12, 18 and 26 MHz.
        uint32_t nHz = SysClockHz();
        if (!RangeTwo())
            return nHz == 0 ? 0 : (nHz - 1) / 16000000;
        return nHz <= 6000000 ? 0 : nHz <= 12000000 ? 1 : nHz <= 18000000 ? 2 : 3;
    }
    if (m_eKind == ECoreKind::G0) {
        // RM0444 3.3.4, table 14: range 1 one wait state per 24 MHz; range 2 up to 8 and 16 MHz.
        uint32_t nHz = SysClockHz();
        if (!RangeTwo())
            return nHz == 0 ? 0 : (nHz - 1) / 24000000;
        return nHz <= 8000000 ? 0 : 1;
    }
    // F1: one wait state per 24 MHz (RM0008 3.3.3); F4 at 2.7-3.6 V: per 30 MHz (RM0090 3.4.1, table 10).
    uint32_t nStep = m_eKind == ECoreKind::F1 ? 24000000 : 30000000;
    uint32_t nHz = SysClockHz();
    return nHz == 0 ? 0 : (nHz - 1) / nStep;
}

uint32_t CClockUnit::ReadL4(uint32_t nOffset) const
{
    switch (nOffset) {
    case 0x00: return m_nCr;
    case 0x08: return m_nCfgr;
    case 0x0C: return m_nPllCfgr;
    case 0x4C: return m_nAhb2Enr;
    case 0x58: return m_nApb1Enr1;
    case 0x60: return m_nApb2Enr;
    case 0x88: return m_nCcipr;
    default: return 0;
    }
}

void CClockUnit::WriteL4(uint32_t nOffset, uint32_t nValue)
{
    constexpr uint32_t MSION = 1u << 0, MSIRDY = 1u << 1, HSION = 1u << 8, HSIRDY = 1u << 10;
    constexpr uint32_t PLLREN = 1u << 24;
    switch (nOffset) {
    case 0x00: {
        // Each oscillator is ready as soon as it is on; the one the system
        // clock runs from cannot be turned off (RM0394 6.4.1: MSION, HSION).
        uint32_t nSws = m_nCfgr >> 2 & 3;
        uint32_t nCr = nValue & ~(MSIRDY | HSIRDY | CR_PLLRDY);
        if (nSws == 0)
            nCr |= MSION;
        if (nSws == 1)
            nCr |= HSION;
        if (nSws == 3)
            nCr |= CR_PLLON;
        nCr |= (nCr & MSION ? MSIRDY : 0) | (nCr & HSION ? HSIRDY : 0);
        if (nCr & CR_PLLON) {
            if (PllHzL4() == 0)
                m_faults.push_back("RCC: PLL started with an input or output out of range");
            else
                nCr |= CR_PLLRDY;
        }
        m_nCr = nCr;
        break;
    }
    case 0x08: {
        // SWS follows SW when the source is ready: MSI, HSI16, no HSE, the PLL
        // once locked with its R output on.
        uint32_t nSw = nValue & 3;
        bool bReady = nSw == 0 ? (m_nCr & MSIRDY) != 0
                    : nSw == 1 ? (m_nCr & HSIRDY) != 0
                    : nSw == 3 ? (m_nCr & CR_PLLRDY) && (m_nPllCfgr & PLLREN) : false;
        uint32_t nSws = bReady ? nSw : m_nCfgr >> 2 & 3;
        m_nCfgr = (nValue & ~0xCu) | nSws << 2;
        CheckRange();
        break;
    }
    case 0x0C:
        // Written only while the PLL is off (RM0394 6.4.4).
        if (!(m_nCr & CR_PLLON))
            m_nPllCfgr = nValue;
        break;
    case 0x4C: m_nAhb2Enr = nValue; break;
    case 0x58: m_nApb1Enr1 = nValue; break;
    case 0x60: m_nApb2Enr = nValue; break;
    case 0x88: m_nCcipr = nValue; break;
    default: break;
    }
}

void CClockUnit::WritePowerControl(uint32_t nValue)
{
    if (!(m_nApb1Enr1 & (1u << 28)))    // PWREN
        return;
    uint32_t nVos = nValue >> 9 & 3;
    if (nVos == 0 || nVos == 3)
        m_faults.push_back("PWR: VOS written with a reserved value");
    m_nPwrCr1 = nValue;
    CheckRange();
}

void CClockUnit::CheckRange()
{
    uint32_t nMax = m_eKind == ECoreKind::G0 ? G0_RANGE2_MAX_HZ : L4_RANGE2_MAX_HZ;
    if (RangeTwo() && SysClockHz() > nMax)
        m_faults.push_back("RCC: system clock " + std::to_string(SysClockHz()) + " Hz above range 2's " +
                           std::to_string(nMax) + " Hz");
}

// RM0394 6.2.5: the main PLL from MSI or HSI16 over PLLM (1-8) into a VCO fed
// 4-16 MHz, times PLLN (8-86) for 64-344 MHz, over PLLR (2, 4, 6, 8) to at
// most 80 MHz; 0 out of range or from HSE (no crystal is modelled).
uint32_t CClockUnit::PllHzL4() const
{
    uint32_t nSrc = m_nPllCfgr & 3;
    uint32_t nIn = 0;
    if (nSrc == 1 && (m_nCr & 1u))
        nIn = MSI_HZ[std::min<uint32_t>((m_nCr & (1u << 3)) ? m_nCr >> 4 & 0xF : 6, 11)];
    else if (nSrc == 2 && (m_nCr & (1u << 8)))
        nIn = HSI16;
    uint32_t nM = (m_nPllCfgr >> 4 & 7) + 1, nN = m_nPllCfgr >> 8 & 0x7F, nR = 2 * ((m_nPllCfgr >> 25 & 3) + 1);
    if (nIn == 0 || nIn / nM < 4000000 || nIn / nM > 16000000 || nN < 8 || nN > 86)
        return 0;
    uint64_t nVco = uint64_t{nIn} / nM * nN;
    if (nVco < 64000000 || nVco > 344000000 || nVco / nR > L4_MAX_HZ)
        return 0;
    return static_cast<uint32_t>(nVco / nR);
}

uint32_t CClockUnit::SysClockHzL4() const
{
    uint32_t nHz = 0;
    switch (m_nCfgr >> 2 & 3) {
    case 0: nHz = MSI_HZ[std::min<uint32_t>((m_nCr & (1u << 3)) ? m_nCr >> 4 & 0xF : 6, 11)]; break;
    case 1: nHz = HSI16; break;
    case 3: nHz = PllHzL4(); break;
    default: break;
    }
    return nHz / AhbDivider(m_nCfgr >> 4 & 0xF);
}

uint32_t CClockUnit::ReadG0(uint32_t nOffset) const
{
    switch (nOffset) {
    case 0x00: return m_nCr;
    case 0x08: return m_nCfgr;
    case 0x0C: return m_nPllCfgr;
    case 0x34: return m_nAhb2Enr;
    case 0x3C: return m_nApb1Enr1;
    case 0x40: return m_nApb2Enr;
    case 0x54: return m_nCcipr;
    default: return 0;
    }
}

void CClockUnit::WriteG0(uint32_t nOffset, uint32_t nValue)
{
    constexpr uint32_t HSION = 1u << 8, HSIRDY = 1u << 10, PLLREN = 1u << 28;
    switch (nOffset) {
    case 0x00: {
        // HSI16 runs the core at reset and stays on while it or the PLL it
        // feeds is the system clock (RM0444 5.4.1); ready as soon as it is on.
        uint32_t nSws = m_nCfgr >> 3 & 7;
        uint32_t nCr = nValue & ~(HSIRDY | CR_PLLRDY);
        if (nSws == 0)
            nCr |= HSION;
        if (nSws == 2)
            nCr |= CR_PLLON;
        nCr |= nCr & HSION ? HSIRDY : 0;
        if (nCr & CR_PLLON) {
            if (PllHzG0() == 0)
                m_faults.push_back("RCC: PLL started with an input or output out of range");
            else
                nCr |= CR_PLLRDY;
        }
        m_nCr = nCr;
        break;
    }
    case 0x08: {
        // SW[2:0]: HSISYS, HSE (none), PLLRCLK once locked with R on; the
        // others (LSI, LSE, HSI48) are not modelled and never become ready.
        uint32_t nSw = nValue & 7;
        bool bReady = nSw == 0 ? (m_nCr & HSIRDY) != 0 : nSw == 2 ? (m_nCr & CR_PLLRDY) && (m_nPllCfgr & PLLREN) : false;
        uint32_t nSws = bReady ? nSw : m_nCfgr >> 3 & 7;
        m_nCfgr = (nValue & ~0x38u) | nSws << 3;
        CheckRange();
        break;
    }
    case 0x0C:
        if (!(m_nCr & CR_PLLON))    // RM0444 5.4.4: written only while the PLL is off
            m_nPllCfgr = nValue;
        break;
    case 0x34: m_nAhb2Enr = nValue; break;
    case 0x3C: m_nApb1Enr1 = nValue; break;
    case 0x40: m_nApb2Enr = nValue; break;
    case 0x54: m_nCcipr = nValue; break;
    default: break;
    }
}

// RM0444 5.2.4: HSI16 (or HSE, not modelled) over PLLM (1-8) into a VCO fed
// 2.66-16 MHz, times PLLN (8-86) for 64-344 MHz, over PLLR (2-8; 0 is
// reserved) to at most 64 MHz.
uint32_t CClockUnit::PllHzG0() const
{
    uint32_t nIn = (m_nPllCfgr & 3) == 2 && (m_nCr & (1u << 8)) ? HSI16 : 0;
    uint32_t nM = (m_nPllCfgr >> 4 & 7) + 1, nN = m_nPllCfgr >> 8 & 0x7F, nR = (m_nPllCfgr >> 29 & 7) + 1;
    if (nIn == 0 || nIn / nM < 2660000 || nIn / nM > 16000000 || nN < 8 || nN > 86 || nR == 1)
        return 0;
    uint64_t nVco = uint64_t{nIn} / nM * nN;
    if (nVco < 64000000 || nVco > 344000000 || nVco / nR > G0_MAX_HZ)
        return 0;
    return static_cast<uint32_t>(nVco / nR);
}

uint32_t CClockUnit::SysClockHzG0() const
{
    uint32_t nHz = 0;
    switch (m_nCfgr >> 3 & 7) {
    case 0: nHz = HSI16 >> (m_nCr >> 11 & 7); break;     // HSISYS: HSI16 over HSIDIV
    case 2: nHz = PllHzG0(); break;
    default: break;
    }
    // HPRE sits at bits 11:8 here.
    return nHz / AhbDivider(m_nCfgr >> 8 & 0xF);
}
