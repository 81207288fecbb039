// What the F1's, F4's, L4's and G0's flash controllers share: one register
// set of FLASH_ACR at 0x00, FLASH_KEYR, FLASH_SR (its error and EOP bits
// cleared by writing 1s) and FLASH_CR (written only while unlocked, LOCK
// locking it again, STRT starting an erase). A wrong key sequence is a bus
// error, and FLASH_CR stays locked until reset.
#pragma once

#include "sim/FlashArray.h"
#include "sim/FlashController.h"
#include "sim/FlashKeys.h"

class CFlashControllerBase : public CFlashController
{
public:
    uint32_t Read(uint32_t nOffset) const override;
    bool Write(uint32_t nOffset, uint32_t nValue) override;

    uint32_t WaitStates() const override { return m_nAcr & 7; }
    uint32_t StatusOffset() const override { return m_layout.nSr; }
    uint32_t BusyBit() const override { return m_layout.nBusy; }
    bool IsLocked() const override { return m_keys.Locked(); }
    int64_t BusyNanos() const override { return m_flash.BusyNanos(); }
    const std::string& Fault() const override { return m_strFault; }
    uint64_t Overwrites() const override { return m_flash.Overwrites(); }

protected:
    // Where a family has its registers and bits.
    struct CLayout
    {
        uint32_t nKeyr, nSr, nCr;
        uint32_t nLock, nStart;     // FLASH_CR
        uint32_t nClearable, nBusy; // FLASH_SR
    };
    CFlashControllerBase(const CLayout& layout, CFlashArray flash);

    // STRT written: the erase FLASH_CR names.
    virtual void Start() = 0;
    // FLASH_CR about to take nValue.
    virtual void OnControl(uint32_t /*nValue*/) {}
    // The registers besides the shared ones.
    virtual uint32_t ReadOther(uint32_t /*nOffset*/) const { return 0; }
    virtual void WriteOther(uint32_t /*nOffset*/, uint32_t /*nValue*/) {}

    CFlashArray m_flash;
    uint32_t m_nSr = 0;
    uint32_t m_nCr;
    CFlashKeys m_keys;
    std::string m_strFault;

private:
    bool WriteKey(uint32_t nValue);

    CLayout m_layout;
    uint32_t m_nAcr = 0;
};
