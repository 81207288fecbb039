// The H7's flash controller (H743/753): RM0433 4.3 and 4.9, two banks, each
// with FLASH_KEYRx, FLASH_CRx, FLASH_SRx and FLASH_CCRx (bank 2's 0x100 on),
// 256-bit flash words through a write buffer.
// The H7's flash controller (RM0433 4.3 operations, 4.9 registers; the bits
// as ST's device header gives them). Each bank has its own registers from
// 0x000 and 0x100: KEYR 0x04, CR 0x0C (LOCK 0, PG 1, SER 2, BER 3, PSIZE
// 5:4, FW 6, START 7, SNB 10:8), SR 0x10 (BSY 0, WBNE 1, QW 2, EOP 16, WRPERR
// 17, PGSERR 18, STRBERR 19, INCERR 21, OPERR 22, RDPERR 23, RDSERR 24,
// SNECCERR 25, DBECCERR 26), read only and cleared through CCR 0x14. Bank 2
// holds the flash from 0x08100000, 128 KiB sectors in each.
//   What the register descriptions say: a wrong key sequence, or the keys
//   written again while unlocked, keeps CR locked until reset (no bus error
//   is named); PG enables the bank's write buffer, and PG cleared drops what
//   the buffer holds; FW programs a partial buffer, its missing bytes as 1s;
//   STRBERR when a byte of the buffer is written twice; WBNE while the buffer
//   waits for more; EOP at every operation's end (EOPIE only asks for the
//   interrupt); BER wins over SER. RM0433 4.7.3, as quoted in a public
//   report: PGSERR for a write without PG, or with INCERR left uncleared
//   (such a write is rejected without a bus error, as RM0399 4.3.9 says of
//   the same controller).
//   Not found in the text at hand, and modelled strictly: INCERR for a write
//   into another flash word while the buffer holds part of one (both are
//   dropped); a flash word not erased, unless programmed to all zeros, is
//   not programmed and flagged DBECCERR, the double-detection its broken ECC
#pragma once

#include "sim/FlashArray.h"
#include "sim/FlashController.h"
#include "sim/FlashKeys.h"

class CFlashControllerH7 : public CFlashController
{
public:
    explicit CFlashControllerH7(CFlashArray flash);

    uint32_t Read(uint32_t nOffset) const override;
    bool Write(uint32_t nOffset, uint32_t nValue) override;
    bool Program(uint32_t nOffset, unsigned nSize, uint32_t nValue) override;

    uint32_t WaitStates() const override { return m_nAcr & 0xF; }
    uint32_t StatusOffset() const override { return 0x10; }
    uint32_t BusyBit() const override { return 0x5; }
    bool IsStatus(uint32_t nOffset) const override { return nOffset == 0x10 || nOffset == 0x110; }
    bool IsLocked() const override { return m_banks[0].keys.Locked(); }
    int64_t BusyNanos() const override { return m_flash.BusyNanos(); }
    const std::string& Fault() const override { return m_strFault; }
    uint64_t Overwrites() const override { return m_flash.Overwrites(); }

private:
    // A bank's registers and its flash word's write buffer.
    struct CBank
    {
        uint32_t nCr = 0x31;            // LOCK, PSIZE x64: the reset value
        uint32_t nSr = 0;
        CFlashKeys keys;
        uint32_t nWord = 0;             // the buffered flash word's offset
        uint32_t nFilled = 0;           // which of its 32 bytes were written
        uint8_t buffer[32] = {};
    };
    void Key(CBank& bank, uint32_t nValue);
    void Control(uint32_t nBank, uint32_t nValue);
    void Start(uint32_t nBank);
    void Flush(uint32_t nBank);

    CFlashArray m_flash;
    CBank m_banks[2];
    uint32_t m_nAcr = 0x37;     // LATENCY 7, WRHIGHFREQ 3: the reset value
    std::string m_strFault;
};
