#include "sim/UsartModelL4.h"

namespace
{
// CR1's bits here.
constexpr uint32_t LATER_UE = 1u << 0, LATER_RE = 1u << 2, LATER_TE = 1u << 3;
constexpr uint32_t SR_NF = 0x04;
}

CUsartModelL4::CUsartModelL4(const CClockUnit& clock, std::function<bool()> pinsReady)
    : CUsartModel(clock, std::move(pinsReady))
{
}

uint32_t CUsartModelL4::Enabled() const
{
    return (m_nCr1 & LATER_UE ? CR1_UE : 0) | (m_nCr1 & LATER_TE ? CR1_TE : 0) | (m_nCr1 & LATER_RE ? CR1_RE : 0);
}

uint32_t CUsartModelL4::ReadRegister(uint32_t nOffset, int64_t nNowPicos)
{
    switch (nOffset) {
    case 0x00: return m_nCr1;
    case 0x0C: return m_nBrr;
    case 0x1C: {
        uint32_t nIsr = SR_TXE | SR_TC;
        if (HasReceived(nNowPicos)) {
            nIsr |= SR_RXNE;
            FlagErrors(m_received.front());
        }
        return nIsr | m_nErrors;
    }
    case 0x24:
        if (HasReceived(nNowPicos))
            FlagErrors(m_received.front());
        return TakeReceived(nNowPicos);
    default: return 0;
    }
}

void CUsartModelL4::WriteRegister(uint32_t nOffset, uint32_t nValue)
{
    switch (nOffset) {
    case 0x00: m_nCr1 = nValue; break;
    case 0x0C:
        // RM0394 38.8.5: BRR is written only while the USART is off.
        if (!(m_nCr1 & LATER_UE))
            m_nBrr = nValue & 0xFFFF;
        break;
    case 0x20: m_nErrors &= ~(nValue & (SR_FE | SR_NF)); break;
    case 0x28: Send(nValue); break;
    default: break;
    }
}

// RM0394 38.5.4: BRR[2:0] holds USARTDIV[3:0] shifted right once.
uint32_t CUsartModelL4::Over8Baud(uint64_t nClock) const
{
    uint32_t nDiv = (m_nBrr & 0xFFF0) | (m_nBrr & 7) << 1;
    return nDiv ? static_cast<uint32_t>(2 * nClock / nDiv) : 0;
}

void CUsartModelL4::FlagErrors(CRxByte& byte)
{
    if (byte.bBroken && !byte.bFlagged)
        m_nErrors |= SR_FE;
    byte.bFlagged = true;
}
