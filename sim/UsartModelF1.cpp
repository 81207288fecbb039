#include "sim/UsartModelF1.h"

CUsartModelF1::CUsartModelF1(const CClockUnit& clock, std::function<bool()> pinsReady)
    : CUsartModel(clock, std::move(pinsReady))
{
}

uint32_t CUsartModelF1::ReadRegister(uint32_t nOffset, int64_t nNowPicos)
{
    switch (nOffset) {
    case 0x00: {
        // Sending takes no time here: the data register is always free.
        uint32_t nSr = SR_TXE | SR_TC;
        if (HasReceived(nNowPicos))
            nSr |= SR_RXNE | (m_received.front().bBroken ? SR_FE : 0);
        return nSr;
    }
    case 0x04: return TakeReceived(nNowPicos);
    case 0x08: return m_nBrr;
    case 0x0C: return m_nCr1;
    default: return 0;
    }
}

void CUsartModelF1::WriteRegister(uint32_t nOffset, uint32_t nValue)
{
    switch (nOffset) {
    case 0x04: Send(nValue); break;
    case 0x08: m_nBrr = nValue & 0xFFFF; break;
    case 0x0C: m_nCr1 = nValue; break;
    default: break;
    }
}

// OVER8: the fraction's top bit is not used and the rate doubles (RM0090 30.4.4).
uint32_t CUsartModelF1::Over8Baud(uint64_t nClock) const
{
    uint32_t nDiv8 = (m_nBrr >> 4) * 8 + (m_nBrr & 7);
    return nDiv8 ? static_cast<uint32_t>(nClock / nDiv8) : 0;
}
