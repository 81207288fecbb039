#include "sim/UsartModel.h"

#include <cstdlib>

namespace
{
constexpr uint32_t SR_FE = 0x02;
constexpr uint32_t SR_RXNE = 0x20;
constexpr uint32_t SR_TC = 0x40;
constexpr uint32_t SR_TXE = 0x80;
constexpr uint32_t CR1_UE = 1u << 13;
constexpr uint32_t CR1_TE = 1u << 3;
constexpr uint32_t CR1_RE = 1u << 2;
constexpr uint32_t CR1_OVER8 = 1u << 15;
// The later layout's CR1.
constexpr uint32_t LATER_UE = 1u << 0, LATER_RE = 1u << 2, LATER_TE = 1u << 3;
constexpr uint32_t SR_NF = 0x04;
}

CUsartModel::CUsartModel(const CClockUnit& clock, std::function<bool()> pinsReady, bool bLaterLayout)
    : m_clock(clock), m_pinsReady(std::move(pinsReady)), m_bLater(bLaterLayout)
{
}

// CR1's UE, TE and RE where the F1 and F4 have them.
uint32_t CUsartModel::Enabled() const
{
    if (!m_bLater)
        return m_nCr1 & (CR1_UE | CR1_TE | CR1_RE);
    return (m_nCr1 & LATER_UE ? CR1_UE : 0) | (m_nCr1 & LATER_TE ? CR1_TE : 0) | (m_nCr1 & LATER_RE ? CR1_RE : 0);
}

uint32_t CUsartModel::Read(uint32_t nOffset, int64_t nNowPicos)
{
    if (!m_clock.UsartClockOn())
        return 0;
    if (m_bLater)
        return ReadLater(nOffset, nNowPicos);
    switch (nOffset) {
    case 0x00: {
        // Sending takes no time here: the data register is always free.
        uint32_t nSr = SR_TXE | SR_TC;
        if (HasReceived(nNowPicos))
            nSr |= SR_RXNE | (m_received.front().bBroken ? SR_FE : 0);
        return nSr;
    }
    case 0x04: {
        if (!HasReceived(nNowPicos))
            return 0;
        uint8_t nData = m_received.front().nData;
        m_received.pop_front();
        return nData;
    }
    case 0x08: return m_nBrr;
    case 0x0C: return m_nCr1;
    default: return 0;
    }
}

void CUsartModel::Write(uint32_t nOffset, uint32_t nValue)
{
    if (!m_clock.UsartClockOn())
        return;
    if (m_bLater)
        return WriteLater(nOffset, nValue);
    switch (nOffset) {
    case 0x04:
        if ((m_nCr1 & (CR1_UE | CR1_TE)) == (CR1_UE | CR1_TE) && m_pinsReady())
            m_sent.push_back(static_cast<uint8_t>(nValue));
        break;
    case 0x08: m_nBrr = nValue & 0xFFFF; break;
    case 0x0C: m_nCr1 = nValue; break;
    default: break;
    }
}

uint32_t CUsartModel::Baud() const
{
    if (!m_clock.UsartClockOn() || !(Enabled() & CR1_UE) || m_nBrr == 0)
        return 0;
    uint64_t nClock = m_clock.UsartClockHz();
    if (m_bLater && (m_nCr1 & CR1_OVER8)) {
        // RM0394 38.5.4: BRR[2:0] holds USARTDIV[3:0] shifted right once.
        uint32_t nDiv = (m_nBrr & 0xFFF0) | (m_nBrr & 7) << 1;
        return nDiv ? static_cast<uint32_t>(2 * nClock / nDiv) : 0;
    }
    // OVER8: the fraction's top bit is not used and the rate doubles (RM0090 30.4.4).
    if (m_nCr1 & CR1_OVER8) {
        uint32_t nDiv8 = (m_nBrr >> 4) * 8 + (m_nBrr & 7);
        return nDiv8 ? static_cast<uint32_t>(nClock / nDiv8) : 0;
    }
    return static_cast<uint32_t>(nClock / m_nBrr);
}

std::optional<int64_t> CUsartModel::NextArrival() const
{
    if (m_received.empty())
        return std::nullopt;
    return m_received.front().nArrival;
}

bool CUsartModel::HostByte(uint8_t nByte, uint32_t nHostBaud, int64_t nArrivalPicos)
{
    uint32_t nBaud = Baud();
    if (nBaud == 0 || !(Enabled() & CR1_RE) || !m_pinsReady())
        return false;
    bool bBroken = std::llabs(int64_t{nHostBaud} - nBaud) * 1000 > int64_t{nBaud} * 25;
    if (bBroken)
        ++m_nBroken;
    m_received.push_back({bBroken ? static_cast<uint8_t>(nByte ^ 0x5A) : nByte, bBroken, nArrivalPicos, false});
    return true;
}

std::vector<uint8_t> CUsartModel::TakeSent()
{
    std::vector<uint8_t> sent;
    sent.swap(m_sent);
    return sent;
}

uint32_t CUsartModel::ReadLater(uint32_t nOffset, int64_t nNowPicos)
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
    case 0x24: {
        if (!HasReceived(nNowPicos))
            return 0;
        FlagErrors(m_received.front());
        uint8_t nData = m_received.front().nData;
        m_received.pop_front();
        return nData;
    }
    default: return 0;
    }
}

void CUsartModel::WriteLater(uint32_t nOffset, uint32_t nValue)
{
    switch (nOffset) {
    case 0x00: m_nCr1 = nValue; break;
    case 0x0C:
        // RM0394 38.8.5: BRR is written only while the USART is off.
        if (!(m_nCr1 & LATER_UE))
            m_nBrr = nValue & 0xFFFF;
        break;
    case 0x20: m_nErrors &= ~(nValue & (SR_FE | SR_NF)); break;
    case 0x28:
        if ((m_nCr1 & (LATER_UE | LATER_TE)) == (LATER_UE | LATER_TE) && m_pinsReady())
            m_sent.push_back(static_cast<uint8_t>(nValue));
        break;
    default: break;
    }
}

void CUsartModel::FlagErrors(CRxByte& byte)
{
    if (byte.bBroken && !byte.bFlagged)
        m_nErrors |= SR_FE;
    byte.bFlagged = true;
}
