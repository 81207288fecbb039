// What Go starts when it jumps into RAM: a program that owns the chip and its
// line until the next reset. The bootloader hands it the bytes from then on.
#pragma once

#include <cstdint>

class CBootloader;
struct CChipReply;

class CGoTarget
{
public:
    virtual ~CGoTarget() = default;
    // Go to nAddress (the stack pointer word, then the entry word): run until
    // the program waits for the line, adding what it does to reply.
    virtual void Start(CBootloader& chip, uint32_t nAddress, CChipReply& reply) = 0;
    virtual CChipReply Receive(uint8_t nByte) = 0;
    virtual bool IsRunning() const = 0;
    // A reset: the program is gone.
    virtual void Stop() = 0;
};
