// USART1 of the simulated chip as a polling program sees it. Its rate is the
// bus clock over BRR (16 times oversampling); a byte the host sends at a rate
// more than 2.5 % away arrives broken (framing error), and nothing moves
// while the unit's clock, UE, TE or RE, or the pins are not set up. Each
// register layout is a class of its own (UsartModelF1, UsartModelL4;
// MakeUsartModel picks it).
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
    virtual ~CUsartModel() = default;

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
    virtual uint32_t StatusOffset() const = 0;
    virtual uint32_t TransmitOffset() const = 0;

protected:
    // The status bits, where SR and ISR both have them.
    static constexpr uint32_t SR_FE = 0x02, SR_RXNE = 0x20, SR_TC = 0x40, SR_TXE = 0x80;
    // CR1's UE, TE and RE where the F1 and F4 have them; OVER8 where all have it.
    static constexpr uint32_t CR1_UE = 1u << 13, CR1_TE = 1u << 3, CR1_RE = 1u << 2, CR1_OVER8 = 1u << 15;

    struct CRxByte { uint8_t nData; bool bBroken; int64_t nArrival; bool bFlagged = false; };

    // bPinsReady: whether PA9 and PA10 are given to the USART.
    CUsartModel(const CClockUnit& clock, std::function<bool()> pinsReady);

    virtual uint32_t ReadRegister(uint32_t nOffset, int64_t nNowPicos) = 0;
    virtual void WriteRegister(uint32_t nOffset, uint32_t nValue) = 0;
    // CR1's UE, TE and RE as CR1_UE, CR1_TE, CR1_RE.
    virtual uint32_t Enabled() const = 0;
    // The rate with OVER8 set, from BRR as the layout holds it.
    virtual uint32_t Over8Baud(uint64_t nClock) const = 0;

    // nValue sent, when UE, TE and the pins allow.
    void Send(uint32_t nValue);
    // The first byte received, taken; 0 when none has arrived.
    uint8_t TakeReceived(int64_t nNowPicos);

    uint32_t m_nBrr = 0;
    uint32_t m_nCr1 = 0;
    std::deque<CRxByte> m_received;

private:
    const CClockUnit& m_clock;
    std::function<bool()> m_pinsReady;
    std::vector<uint8_t> m_sent;
    uint64_t m_nBroken = 0;
};
