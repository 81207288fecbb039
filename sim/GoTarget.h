// What Go starts when it jumps into RAM: a program that owns the chip and its
// line until the next reset. The bootloader hands it the bytes from then on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

class CBootloader;
struct CChipReply;

class CGoTarget
{
public:
    virtual ~CGoTarget() = default;
    // Go to nAddress (the stack pointer word, then the entry word): run until
    // the program waits for the line, adding what it does to reply. Times:
    // when Go's last byte, or the byte, arrived on the monotonic clock; -1
    // without the line's timing.
    virtual void Start(CBootloader& chip, uint32_t nAddress, CChipReply& reply, int64_t nAtNanos) = 0;
    virtual CChipReply Receive(uint8_t nByte, int64_t nArrivalNanos) = 0;
    // Bytes that came together, each with its arrival: the program takes
    // them in one run, as it would while it works.
    virtual CChipReply ReceiveMany(std::span<const uint8_t> bytes, std::span<const int64_t> arrivals) = 0;
    virtual bool IsRunning() const = 0;
    // A program that keeps to the host's time: when it wants to go on though
    // no byte came (none: it waits for the line), and going on at nNowNanos.
    virtual std::optional<int64_t> WakeAt() const { return std::nullopt; }
    virtual CChipReply Resume(int64_t nNowNanos);
    // A reset: the program is gone.
    virtual void Stop() = 0;
};
