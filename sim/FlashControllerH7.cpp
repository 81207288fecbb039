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
//   would raise on the next read; a sector past the flash erases nothing.
#include "sim/FlashController.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace
{
constexpr uint32_t H7_KEY1 = 0x45670123, H7_KEY2 = 0xCDEF89AB;
constexpr uint32_t H7_LOCK = 1u << 0, H7_PG = 1u << 1, H7_SER = 1u << 2, H7_BER = 1u << 3, H7_FW = 1u << 6,
                   H7_START = 1u << 7;
constexpr uint32_t H7_WBNE = 1u << 1, H7_EOP = 1u << 16, H7_WRPERR = 1u << 17, H7_PGSERR = 1u << 18,
                   H7_STRBERR = 1u << 19, H7_INCERR = 1u << 21, H7_OPERR = 1u << 22, H7_RDPERR = 1u << 23,
                   H7_RDSERR = 1u << 24, H7_SNECCERR = 1u << 25, H7_DBECCERR = 1u << 26;
constexpr uint32_t H7_CLEARABLE = H7_EOP | H7_WRPERR | H7_PGSERR | H7_STRBERR | H7_INCERR | H7_OPERR | H7_RDPERR |
                                  H7_RDSERR | H7_SNECCERR | H7_DBECCERR;
constexpr uint32_t H7_BANK2 = 0x100000;     // bank 2's offset into the flash
constexpr uint32_t H7_SECTOR = 0x20000;
constexpr uint32_t H7_WORD = 32;
constexpr uint32_t H7_FULL = 0xFFFFFFFFu;   // all 32 bytes of the buffer written

std::string HexH7(uint32_t n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08X", n);
    return sz;
}
}

uint32_t CFlashController::ReadH7(uint32_t nOffset) const
{
    uint32_t nReg = nOffset & 0xFF;
    if (nReg == 0x00)
        return m_nAcr;
    if (nOffset >= 0x200)
        return 0;
    const CBankH7& bank = m_banks[nOffset >> 8];
    switch (nReg) {
    case 0x0C: return bank.nCr;
    case 0x10: return bank.nSr | (bank.nFilled ? H7_WBNE : 0);
    default: return 0;
    }
}

bool CFlashController::WriteH7(uint32_t nOffset, uint32_t nValue)
{
    uint32_t nReg = nOffset & 0xFF;
    if (nReg == 0x00) {
        m_nAcr = nValue;
        return true;
    }
    if (nOffset >= 0x200)
        return true;
    uint32_t nBank = nOffset >> 8;
    CBankH7& bank = m_banks[nBank];
    switch (nReg) {
    case 0x04: KeyH7(bank, nValue); break;
    case 0x0C: ControlH7(nBank, nValue); break;
    case 0x14: bank.nSr &= ~(nValue & H7_CLEARABLE); break;
    default: break;
    }
    return true;
}

void CFlashController::KeyH7(CBankH7& bank, uint32_t nValue)
{
    if (bank.bLockedUntilReset)
        return;
    uint32_t nExpected = bank.nKeyStep == 0 ? H7_KEY1 : H7_KEY2;
    if (!bank.bLocked || nValue != nExpected) {
        bank.bLockedUntilReset = true;
        bank.bLocked = true;
        bank.nCr |= H7_LOCK;
        m_strFault = "FLASH_KEYR: wrong key sequence (" + HexH7(nValue) + "): locked until reset";
        return;
    }
    if (++bank.nKeyStep == 2) {
        bank.nKeyStep = 0;
        bank.bLocked = false;
        bank.nCr &= ~H7_LOCK;
    }
}

void CFlashController::ControlH7(uint32_t nBank, uint32_t nValue)
{
    CBankH7& bank = m_banks[nBank];
    if (bank.bLocked)
        return;     // CR does not take writes while locked
    if (!(nValue & H7_PG))
        bank.nFilled = 0;   // the buffer's bytes are lost
    bank.nCr = nValue & ~(H7_FW | H7_START);
    if ((nValue & H7_FW) && bank.nFilled)
        FlushH7(nBank);
    if (nValue & H7_START)
        StartH7(nBank);
    if (nValue & H7_LOCK)
        bank.bLocked = true;
}

void CFlashController::StartH7(uint32_t nBank)
{
    CBankH7& bank = m_banks[nBank];
    uint32_t nBankPages = H7_BANK2 / H7_SECTOR;
    uint32_t nFirst = nBank * nBankPages;
    uint32_t nEnd = std::min<uint32_t>(nFirst + nBankPages, static_cast<uint32_t>(m_flash.PageCount()));
    if (bank.nCr & H7_BER) {
        for (uint32_t nPage = nFirst; nPage < nEnd; ++nPage)
            if (m_protected[nPage]) {
                bank.nSr |= H7_WRPERR;
                return;
            }
        for (uint32_t nPage = nFirst; nPage < nEnd; ++nPage)
            m_flash.ErasePage(nPage);
        if (nEnd > nFirst)
            m_nBusyNanos += int64_t{m_family.MassEraseMicros((nEnd - nFirst) * H7_SECTOR)} * 1000;
        bank.nSr |= H7_EOP;
        return;
    }
    if (!(bank.nCr & H7_SER))
        return;
    uint32_t nPage = nFirst + (bank.nCr >> 8 & 7);
    if (nPage >= nEnd)
        return;
    if (m_protected[nPage]) {
        bank.nSr |= H7_WRPERR;
        return;
    }
    m_flash.ErasePage(nPage);
    m_nBusyNanos += int64_t{m_family.PageEraseMicros(m_flash.PageSize(nPage))} * 1000;
    bank.nSr |= H7_EOP;
}

void CFlashController::ProgramH7(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    uint32_t nBank = nOffset >= H7_BANK2 ? 1 : 0;
    CBankH7& bank = m_banks[nBank];
    if (!(bank.nCr & H7_PG) || bank.bLocked || (bank.nSr & H7_INCERR)) {
        bank.nSr |= H7_PGSERR;
        return;
    }
    uint32_t nWord = nOffset & ~(H7_WORD - 1);
    if (bank.nFilled && nWord != bank.nWord) {
        bank.nFilled = 0;
        bank.nSr |= H7_INCERR;
        return;
    }
    if (!bank.nFilled)
        std::fill(std::begin(bank.buffer), std::end(bank.buffer), uint8_t{0xFF});
    bank.nWord = nWord;
    for (unsigned i = 0; i < nSize; ++i) {
        uint32_t nAt = (nOffset + i) % H7_WORD;
        if (bank.nFilled & (1u << nAt)) {
            bank.nFilled = 0;
            bank.nSr |= H7_STRBERR;
            return;
        }
        bank.nFilled |= 1u << nAt;
        bank.buffer[nAt] = static_cast<uint8_t>(nValue >> (8 * i));
    }
    if (bank.nFilled == H7_FULL)
        FlushH7(nBank);
}

// The buffer's flash word programmed (its missing bytes as 1s), or refused.
void CFlashController::FlushH7(uint32_t nBank)
{
    CBankH7& bank = m_banks[nBank];
    bank.nFilled = 0;
    if (m_protected[PageOf(bank.nWord)]) {
        bank.nSr |= H7_WRPERR;
        return;
    }
    bool bZeros = true, bErased = m_flash.CanProgram(bank.nWord, H7_WORD);
    for (uint32_t i = 0; i < H7_WORD; ++i) {
        bZeros = bZeros && bank.buffer[i] == 0;
        bErased = bErased && m_flash.Data()[bank.nWord + i] == 0xFF;
    }
    if (!bErased && !bZeros) {
        bank.nSr |= H7_DBECCERR;
        return;
    }
    m_nOverwrites += m_flash.Program(bank.nWord, bank.buffer, H7_WORD);
    m_nBusyNanos += m_family.nProgramNanos;
    bank.nSr |= H7_EOP;
}
