// The bootloader's automatic rate: it times the host's first 0x7F, sets its
// USART's divider from that and keeps the rate until the next reset. The
// divider is whole: BRR = clock / rate, rounded, at least 16 (16 times
// oversampling), so the chip runs at clock / BRR. Host and chip must agree
// within 2.5 % (AN2606, "USART bootloader"; AN2662 section 2.2 gives the
// deviation formula, the 2.5 % limit and 115200 as the highest rate tested).
// Further off, every byte either way is garbled. No I/O here.
#pragma once

#include <cstdint>
#include <optional>

class CAutoBaud
{
public:
    explicit CAutoBaud(uint32_t nClockHz) : m_nClockHz(nClockHz) {}

    // The rate the chip's divider gives for a host at nHostBaud.
    uint32_t ChipRate(uint32_t nHostBaud) const;
    // Whether a chip at nChipBaud understands a host at nHostBaud.
    static bool Agrees(uint32_t nChipBaud, uint32_t nHostBaud);
    // Whether the chip would lock onto a host at nHostBaud.
    bool Locks(uint32_t nHostBaud) const { return Agrees(ChipRate(nHostBaud), nHostBaud); }

    // The 0x7F of the sync, from a host at nHostBaud.
    void Lock(uint32_t nHostBaud) { m_locked = ChipRate(nHostBaud); }
    void Reset() { m_locked.reset(); }
    const std::optional<uint32_t>& Locked() const { return m_locked; }
    // Whether bytes between the chip and a host at nHostBaud are garbled now.
    bool Garbles(uint32_t nHostBaud) const { return m_locked && !Agrees(*m_locked, nHostBaud); }
    // What a receiver out of step makes of a byte: shifted by a bit, the
    // stop bit read as the top one. Never an ACK or a NACK.
    static uint8_t Garble(uint8_t nByte) { return static_cast<uint8_t>((nByte >> 1) | 0x80); }

private:
    uint32_t m_nClockHz;
    std::optional<uint32_t> m_locked;
};
