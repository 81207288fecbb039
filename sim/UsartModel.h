// USART1 of the simulated chip as a polling program sees it: SR, DR, BRR and
// CR1 (the same offsets on the F1 and F4: RM0008 27.6, RM0090 30.6). Its rate
// is the bus clock over BRR (16 times oversampling); a byte the host sends at
// a rate more than 2.5 % away arrives broken (framing error), and nothing
// moves while the unit's clock, UE, TE or RE, or the pins are not set up.
// The L4's USART1 has the later layout (RM0394 38.8): CR1 at 0x00, BRR at
// 0x0C (written only while UE is off), ISR 0x1C, ICR 0x20, RDR 0x24, TDR
// 0x28; a framing or noise error stays flagged in ISR until cleared through
// ICR, whatever is read meanwhile.
// Received bytes carry the core's time they arrive at (picoseconds): the
// status shows one only from then on. Sending takes no time here.
#pragma once

#include "sim/ClockUnit.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class CUsartModel
{
public:
    // bPinsReady: whether PA9 and PA10 are given to the USART.
    CUsartModel(const CClockUnit& clock, std::function<bool()> pinsReady, bool bLaterLayout = false);

    uint32_t Read(uint32_t nOffset, int64_t nNowPicos);
    void Write(uint32_t nOffset, uint32_t nValue);

    // A byte from the host at its rate, there from nArrivalPicos; false when the unit could not take it.
    bool HostByte(uint8_t nByte, uint32_t nHostBaud, int64_t nArrivalPicos);
    bool HasReceived(int64_t nNowPicos) const { return !m_received.empty() && m_received.front().nArrival <= nNowPicos; }
    // When the next byte arrives, if one is on its way.
    std::optional<int64_t> NextArrival() const;
    // The bytes the program sent since the last call.
    std::vector<uint8_t> TakeSent();
    // The line rate BRR gives now; 0 when the unit is off.
    uint32_t Baud() const;
    uint64_t BrokenBytes() const { return m_nBroken; }
    // Where the program polls the status and writes a byte to send.
    uint32_t StatusOffset() const { return m_bLater ? 0x1C : 0x00; }
    uint32_t TransmitOffset() const { return m_bLater ? 0x28 : 0x04; }

private:
    struct CRxByte { uint8_t nData; bool bBroken; int64_t nArrival; bool bFlagged = false; };

    uint32_t ReadLater(uint32_t nOffset, int64_t nNowPicos);
    // Later layout: a broken byte raises FE once, when it is seen first.
    void FlagErrors(CRxByte& byte);
    void WriteLater(uint32_t nOffset, uint32_t nValue);
    uint32_t Enabled() const;

    const CClockUnit& m_clock;
    std::function<bool()> m_pinsReady;
    uint32_t m_nBrr = 0;
    uint32_t m_nCr1 = 0;
    std::deque<CRxByte> m_received;
    std::vector<uint8_t> m_sent;
    uint64_t m_nBroken = 0;
    bool m_bLater;
    uint32_t m_nErrors = 0;         // later layout: FE, NF flagged until ICR clears them
};
