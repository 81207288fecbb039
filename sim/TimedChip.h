// The chip on its serial line: puts the bootloader core on a line of
// 11-bit bytes (start, 8 data, parity, stop) in both directions and plays
// its answers in time. A byte from the host arrives one byte time after the
// line was free for it; the answer starts no earlier than the byte arrived,
// after the chip's own work, and leaves one byte time per byte. While the
// chip works or sends it does not listen: a byte whose reception begins
// before the chip is idle again is lost. Without the timing model bytes
// take no time and only a fault's delay (a late erase) still holds the chip.
// No I/O here: the caller feeds bytes with the time it saw them and takes
// the answer bytes when they are due.
#pragma once

#include "sim/AutoBaud.h"
#include "sim/Bootloader.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class CSimTrace;

struct CTimingConfig
{
    bool bEnabled = true;
    uint32_t nBaud = 115200;
};

constexpr int64_t BITS_PER_BYTE = 11;

class CTimedChip
{
public:
    CTimedChip(CBootloader& chip, const CTimingConfig& timing, CSimTrace* pTrace = nullptr);

    // Bytes from the host, seen at nSeenNanos on the monotonic clock (for
    // bytes found after a sleep: the earliest moment they can have come).
    void Receive(const uint8_t* pBytes, size_t nCount, int64_t nSeenNanos);
    // When a program started by Go goes on without a byte, and going on at nNowNanos.
    std::optional<int64_t> GoTargetWakeAt() const { return m_chip.GoTargetWakeAt(); }
    void ResumeGoTarget(int64_t nNowNanos);
    // When the next answer byte is due, if any is waiting.
    std::optional<int64_t> NextDue() const;
    // Whether the next answer byte is the last of its burst: the one the host waits for.
    bool NextEndsBurst() const;
    // When the last byte of the burst the next answer byte belongs to is due, if any is waiting.
    std::optional<int64_t> BurstEndDue() const;
    // Moves the answer bytes due at nNowNanos into out, in order.
    void TakeDue(int64_t nNowNanos, std::vector<uint8_t>& out);
    // The line is gone: nothing more goes out.
    void DropPending() { m_pending.clear(); }
    // The reset pin: the answer in progress is cut off and, with timing, the
    // chip is deaf while it restarts.
    void ExternalReset(int64_t nNowNanos);
    // The reset pin held (the answer in progress is cut off) and released:
    // BOOT0 high starts the bootloader, low the application.
    void HoldInReset(int64_t nNowNanos);
    void ReleaseReset(int64_t nNowNanos, bool bBoot0);

    // The rate the host's port is set to now: the line's pace, and what the
    // chip's automatic rate locks onto at the sync (or garbles against).
    void SetHostBaud(uint32_t nBaud);
    uint32_t HostBaud() const { return m_nHostBaud; }
    const CAutoBaud& AutoBaud() const { return m_autoBaud; }

    int64_t ByteNanos() const { return m_nByteNanos; }
    // Line time of one byte at the host's rate, whether or not the model is on.
    int64_t LineByteNanos() const;
    // Line time of every byte so far, both ways, each at the rate it went at.
    int64_t LineNanos() const { return m_nLineNanos; }
    uint64_t Lost() const { return m_nLost; }
    // Time the line carried nothing in either direction while the chip was
    // idle, from the first byte on: the host's turnaround between frames.
    int64_t IdleNanos() const { return m_nIdleNanos; }
    uint64_t Received() const { return m_nReceived; }
    CBootloader& Chip() { return m_chip; }

private:
    struct CDelivery
    {
        int64_t nDue;
        uint8_t nByte;
    };

    int64_t LineIn(int64_t nSeenNanos);
    void ReceiveTogether(const uint8_t* pBytes, size_t nCount, int64_t nSeenNanos);
    void Accept(uint8_t nByte, int64_t nArrival);
    // The byte as the other side reads it, after the chip's automatic rate.
    uint8_t Heard(uint8_t nByte) const;
    void Play(const CChipReply& reply, int64_t nStart);
    void TraceLost(int64_t nNanos);
    void CutOff(int64_t nNowNanos);
    void Restart(int64_t nNowNanos);

    CBootloader& m_chip;
    CTimingConfig m_timing;
    CSimTrace* m_pTrace;
    uint32_t m_nHostBaud;
    CAutoBaud m_autoBaud;
    int64_t m_nByteNanos;
    int64_t m_nLineNanos = 0;
    int64_t m_nLineInFree = 0;      // host to chip: when the last byte has arrived
    int64_t m_nLineOutFree = 0;     // chip to host: when the last byte will have left
    int64_t m_nBusyUntil = 0;       // the chip listens again from here
    std::deque<CDelivery> m_pending;
    std::vector<uint8_t> m_hostFrame;
    std::vector<int64_t> m_arrivals;
    std::vector<uint8_t> m_lostBytes;
    int64_t m_nLostAt = 0;
    uint64_t m_nLost = 0;
    uint64_t m_nReceived = 0;
    int64_t m_nIdleNanos = 0;
};
