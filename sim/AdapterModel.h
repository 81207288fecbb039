// A USB-serial adapter between the chip and the host, as an FTDI chip
// behaves: the bytes the chip sends wait in its buffer until its latency
// timer runs out, counted from the first byte held, or until a USB packet
// is full (62 data bytes beside the 2 status bytes), whichever comes first
// (FTDI AN232B-04). A host that asked its port for low latency
// (ASYNC_LOW_LATENCY) gets every byte as it comes. No I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

constexpr size_t ADAPTER_PACKET_BYTES = 62;

class CAdapterModel
{
public:
    // nLatencyNanos 0: no adapter, nothing is ever held.
    explicit CAdapterModel(int64_t nLatencyNanos = 0) : m_nLatencyNanos(nLatencyNanos) {}

    // What the host's driver asked for; a change lets anything held go at once.
    void SetLowLatency(bool bLowLatency, std::vector<uint8_t>& out);
    bool LowLatency() const { return m_bLowLatency; }
    bool Holds() const { return m_nLatencyNanos > 0 && !m_bLowLatency; }
    // A byte from the chip, sent at nNanos: into out when it goes on now,
    // after whatever the adapter had held before.
    void Pass(uint8_t nByte, int64_t nNanos, std::vector<uint8_t>& out);
    // When the bytes held go, if any are held.
    std::optional<int64_t> ReleaseDue() const;
    // The bytes held, into out, once their time has come at nNowNanos.
    void Release(int64_t nNowNanos, std::vector<uint8_t>& out);
    // The cable is pulled: what is held never arrives.
    void Drop() { m_held.clear(); }

private:
    void Flush(std::vector<uint8_t>& out);

    int64_t m_nLatencyNanos;
    bool m_bLowLatency = false;
    std::vector<uint8_t> m_held;
    int64_t m_nFirstHeld = 0;
};
