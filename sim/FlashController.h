// The flash program/erase controller of the simulated chip, driven by a
// program in RAM through its registers and by writes into the flash: what the
// core sees of it. Each family's controller is a class of its own
// (FlashControllerF1, F4, L4, G0, H7; MakeFlashController picks it).
// Operations finish at once; their datasheet time is added to BusyNanos.
#pragma once

#include <cstdint>
#include <string>

class CFlashController
{
public:
    virtual ~CFlashController() = default;

    virtual uint32_t Read(uint32_t nOffset) const = 0;
    // false: a bus error (Fault() says why).
    virtual bool Write(uint32_t nOffset, uint32_t nValue) = 0;
    // A write of nSize bytes into the flash at nOffset from its start; false: a bus error.
    virtual bool Program(uint32_t nOffset, unsigned nSize, uint32_t nValue) = 0;

    virtual uint32_t WaitStates() const = 0;
    // FLASH_SR's offset and its BSY bit.
    virtual uint32_t StatusOffset() const = 0;
    virtual uint32_t BusyBit() const = 0;
    // Whether nOffset is a status register (the H7 has one per bank).
    virtual bool IsStatus(uint32_t nOffset) const { return nOffset == StatusOffset(); }
    virtual bool IsLocked() const = 0;
    virtual int64_t BusyNanos() const = 0;
    virtual const std::string& Fault() const = 0;
    virtual uint64_t Overwrites() const = 0;
};
