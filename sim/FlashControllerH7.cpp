#include "sim/FlashControllerH7.h"

#include "base/HexText.h"

#include <algorithm>
#include <iterator>

namespace
{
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
}

CFlashControllerH7::CFlashControllerH7(CFlashArray flash) : m_flash(std::move(flash))
{
}

uint32_t CFlashControllerH7::Read(uint32_t nOffset) const
{
    uint32_t nReg = nOffset & 0xFF;
    if (nReg == 0x00)
        return m_nAcr;
    if (nOffset >= 0x200)
        return 0;
    const CBank& bank = m_banks[nOffset >> 8];
    switch (nReg) {
    case 0x0C: return bank.nCr;
    case 0x10: return bank.nSr | (bank.nFilled ? H7_WBNE : 0);
    default: return 0;
    }
}

bool CFlashControllerH7::Write(uint32_t nOffset, uint32_t nValue)
{
    uint32_t nReg = nOffset & 0xFF;
    if (nReg == 0x00) {
        m_nAcr = nValue;
        return true;
    }
    if (nOffset >= 0x200)
        return true;
    uint32_t nBank = nOffset >> 8;
    CBank& bank = m_banks[nBank];
    switch (nReg) {
    case 0x04: Key(bank, nValue); break;
    case 0x0C: Control(nBank, nValue); break;
    case 0x14: bank.nSr &= ~(nValue & H7_CLEARABLE); break;
    default: break;
    }
    return true;
}

void CFlashControllerH7::Key(CBank& bank, uint32_t nValue)
{
    switch (bank.keys.Take(nValue)) {
    case CFlashKeys::EStep::Unlocked:
        bank.nCr &= ~H7_LOCK;
        break;
    case CFlashKeys::EStep::Wrong:
        bank.nCr |= H7_LOCK;
        m_strFault = "FLASH_KEYR: wrong key sequence (" + HexWord(nValue) + "): locked until reset";
        break;
    default:
        break;
    }
}

void CFlashControllerH7::Control(uint32_t nBank, uint32_t nValue)
{
    CBank& bank = m_banks[nBank];
    if (bank.keys.Locked())
        return;     // CR does not take writes while locked
    if (!(nValue & H7_PG))
        bank.nFilled = 0;   // the buffer's bytes are lost
    bank.nCr = nValue & ~(H7_FW | H7_START);
    if ((nValue & H7_FW) && bank.nFilled)
        Flush(nBank);
    if (nValue & H7_START)
        Start(nBank);
    if (nValue & H7_LOCK)
        bank.keys.Lock();
}

void CFlashControllerH7::Start(uint32_t nBank)
{
    CBank& bank = m_banks[nBank];
    uint32_t nBankPages = H7_BANK2 / H7_SECTOR;
    uint32_t nFirst = nBank * nBankPages;
    uint32_t nEnd = std::min<uint32_t>(nFirst + nBankPages, m_flash.PageCount());
    if (bank.nCr & H7_BER) {
        if (m_flash.AnyProtected(nFirst, nEnd)) {
            bank.nSr |= H7_WRPERR;
            return;
        }
        m_flash.ErasePages(nFirst, nEnd);
        if (nEnd > nFirst)
            m_flash.AddMassEraseTime((nEnd - nFirst) * H7_SECTOR);
        bank.nSr |= H7_EOP;
        return;
    }
    if (!(bank.nCr & H7_SER))
        return;
    uint32_t nPage = nFirst + (bank.nCr >> 8 & 7);
    if (nPage >= nEnd)
        return;
    if (m_flash.IsProtected(nPage)) {
        bank.nSr |= H7_WRPERR;
        return;
    }
    m_flash.ErasePage(nPage);
    bank.nSr |= H7_EOP;
}

bool CFlashControllerH7::Program(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    uint32_t nBank = nOffset >= H7_BANK2 ? 1 : 0;
    CBank& bank = m_banks[nBank];
    if (!(bank.nCr & H7_PG) || bank.keys.Locked() || (bank.nSr & H7_INCERR)) {
        bank.nSr |= H7_PGSERR;
        return true;
    }
    uint32_t nWord = nOffset & ~(H7_WORD - 1);
    if (bank.nFilled && nWord != bank.nWord) {
        bank.nFilled = 0;
        bank.nSr |= H7_INCERR;
        return true;
    }
    if (!bank.nFilled)
        std::fill(std::begin(bank.buffer), std::end(bank.buffer), uint8_t{0xFF});
    bank.nWord = nWord;
    for (unsigned i = 0; i < nSize; ++i) {
        uint32_t nAt = (nOffset + i) % H7_WORD;
        if (bank.nFilled & (1u << nAt)) {
            bank.nFilled = 0;
            bank.nSr |= H7_STRBERR;
            return true;
        }
        bank.nFilled |= 1u << nAt;
        bank.buffer[nAt] = static_cast<uint8_t>(nValue >> (8 * i));
    }
    if (bank.nFilled == H7_FULL)
        Flush(nBank);
    return true;
}

// The buffer's flash word programmed (its missing bytes as 1s), or refused.
void CFlashControllerH7::Flush(uint32_t nBank)
{
    CBank& bank = m_banks[nBank];
    bank.nFilled = 0;
    if (m_flash.IsProtected(m_flash.PageOf(bank.nWord))) {
        bank.nSr |= H7_WRPERR;
        return;
    }
    bool bZeros = std::all_of(std::begin(bank.buffer), std::end(bank.buffer), [](uint8_t n) { return n == 0; });
    if (!m_flash.Erased(bank.nWord, H7_WORD) && !bZeros) {
        bank.nSr |= H7_DBECCERR;
        return;
    }
    m_flash.Program(bank.nWord, bank.buffer, H7_WORD);
    bank.nSr |= H7_EOP;
}
