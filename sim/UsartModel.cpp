#include "sim/UsartModel.h"

#include <cstdlib>

CUsartModel::CUsartModel(const CClockUnit& clock, std::function<bool()> pinsReady)
    : m_clock(clock), m_pinsReady(std::move(pinsReady))
{
}

uint32_t CUsartModel::Read(uint32_t nOffset, int64_t nNowPicos)
{
    return m_clock.UsartClockOn() ? ReadRegister(nOffset, nNowPicos) : 0;
}

void CUsartModel::Write(uint32_t nOffset, uint32_t nValue)
{
    if (m_clock.UsartClockOn())
        WriteRegister(nOffset, nValue);
}

void CUsartModel::Send(uint32_t nValue)
{
    if ((Enabled() & (CR1_UE | CR1_TE)) == (CR1_UE | CR1_TE) && m_pinsReady())
        m_sent.push_back(static_cast<uint8_t>(nValue));
}

uint8_t CUsartModel::TakeReceived(int64_t nNowPicos)
{
    if (!HasReceived(nNowPicos))
        return 0;
    uint8_t nData = m_received.front().nData;
    m_received.pop_front();
    return nData;
}

uint32_t CUsartModel::Baud() const
{
    if (!m_clock.UsartClockOn() || !(Enabled() & CR1_UE) || m_nBrr == 0)
        return 0;
    uint64_t nClock = m_clock.UsartClockHz();
    if (m_nCr1 & CR1_OVER8)
        return Over8Baud(nClock);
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
