#include "sim/FlashController.h"

#include <cstdio>

namespace
{
constexpr uint32_t KEY1 = 0x45670123;
constexpr uint32_t KEY2 = 0xCDEF89AB;

// F1 FLASH_SR and FLASH_CR bits.
constexpr uint32_t F1_PGERR = 1u << 2, F1_WRPRTERR = 1u << 4, F1_EOP = 1u << 5;
constexpr uint32_t F1_PG = 1u << 0, F1_PER = 1u << 1, F1_MER = 1u << 2, F1_STRT = 1u << 6, F1_LOCK = 1u << 7;
// F4 FLASH_SR and FLASH_CR bits.
constexpr uint32_t F4_EOP = 1u << 0, F4_OPERR = 1u << 1, F4_WRPERR = 1u << 4, F4_PGAERR = 1u << 5,
                   F4_PGPERR = 1u << 6, F4_PGSERR = 1u << 7;
constexpr uint32_t F4_PG = 1u << 0, F4_SER = 1u << 1, F4_MER = 1u << 2, F4_STRT = 1u << 16, F4_LOCK = 1u << 31;
// L4 FLASH_SR and FLASH_CR bits (RM0394 3.7.5, 3.7.6).
constexpr uint32_t L4_EOP = 1u << 0, L4_OPERR = 1u << 1, L4_PROGERR = 1u << 3, L4_WRPERR = 1u << 4,
                   L4_PGAERR = 1u << 5, L4_SIZERR = 1u << 6, L4_PGSERR = 1u << 7, L4_MISERR = 1u << 8,
                   L4_FASTERR = 1u << 9;
constexpr uint32_t L4_PROGRAM_ERRORS = L4_PROGERR | L4_SIZERR | L4_PGAERR | L4_PGSERR | L4_MISERR | L4_FASTERR;
constexpr uint32_t L4_PG = 1u << 0, L4_PER = 1u << 1, L4_MER1 = 1u << 2, L4_STRT = 1u << 16, L4_EOPIE = 1u << 24,
                   L4_ERRIE = 1u << 25, L4_LOCK = 1u << 31;
// G0 FLASH_CR bits besides the L4's (RM0444 3.7.5).
constexpr uint32_t G0_BKER = 1u << 13, G0_MER2 = 1u << 15;
constexpr uint32_t G0_BANK2_FIRST_PAGE = 256;

std::string Hex(uint32_t n)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08X", n);
    return sz;
}
}

CFlashController::CFlashController(ECoreKind eKind, const CChipFamily& family, CFlashMemory& flash,
                                   std::vector<bool> protectedPages)
    : m_eKind(eKind), m_family(family), m_flash(flash), m_protected(std::move(protectedPages)),
      m_nCr(eKind == ECoreKind::F1 ? F1_LOCK : eKind == ECoreKind::F4 ? F4_LOCK : L4_LOCK)
{
    m_protected.resize(m_flash.PageCount(), false);
}

uint32_t CFlashController::Read(uint32_t nOffset) const
{
    if (Later())
        return ReadL4(nOffset);
    switch (nOffset) {
    case 0x00: return m_nAcr;
    case 0x0C: return m_nSr;        // never busy: operations finish at once
    case 0x10: return m_nCr;
    case 0x14: return m_eKind == ECoreKind::F1 ? m_nAr : 0;
    default: return 0;
    }
}

bool CFlashController::WrongSequence(const std::string& strWhy)
{
    m_bLockedUntilReset = true;
    m_bLocked = true;
    m_nCr |= m_eKind == ECoreKind::F1 ? F1_LOCK : m_eKind == ECoreKind::F4 ? F4_LOCK : L4_LOCK;
    m_strFault = strWhy;
    return false;
}

bool CFlashController::Write(uint32_t nOffset, uint32_t nValue)
{
    if (Later())
        return WriteL4(nOffset, nValue);
    bool bF1 = m_eKind == ECoreKind::F1;
    switch (nOffset) {
    case 0x00:
        m_nAcr = nValue;
        return true;
    case 0x04:
        if (m_bLockedUntilReset)
            return WrongSequence("FLASH_KEYR written after a wrong key sequence");
        if (!m_bLocked || (m_nKeyStep == 0 && nValue != KEY1) || (m_nKeyStep == 1 && nValue != KEY2))
            return WrongSequence("FLASH_KEYR: wrong key sequence (" + Hex(nValue) + ")");
        if (++m_nKeyStep == 2) {
            m_nKeyStep = 0;
            m_bLocked = false;
            m_nCr &= bF1 ? ~F1_LOCK : ~F4_LOCK;
        }
        return true;
    case 0x0C: {
        uint32_t nClear = bF1 ? (F1_PGERR | F1_WRPRTERR | F1_EOP)
                              : (F4_EOP | F4_OPERR | F4_WRPERR | F4_PGAERR | F4_PGPERR | F4_PGSERR);
        m_nSr &= ~(nValue & nClear);
        return true;
    }
    case 0x10:
        if (m_bLocked)
            return true;    // FLASH_CR does not take writes while locked
        m_nCr = nValue;
        if (nValue & (bF1 ? F1_LOCK : F4_LOCK))
            m_bLocked = true;
        if (bF1 && (nValue & F1_STRT))
            StartF1();
        if (!bF1 && (nValue & F4_STRT))
            StartF4();
        return true;
    case 0x14:
        if (bF1)
            m_nAr = nValue;
        return true;
    default:
        return true;
    }
}

uint32_t CFlashController::PageOf(uint32_t nOffset) const
{
    uint32_t nPage = 0;
    while (nPage + 1 < m_flash.PageCount() && m_flash.PageStart(nPage + 1) <= nOffset)
        ++nPage;
    return nPage;
}

void CFlashController::StartF1()
{
    m_nCr &= ~F1_STRT;
    if (m_nCr & F1_MER) {
        m_flash.EraseAll();
        m_nBusyNanos += int64_t{m_family.MassEraseMicros(m_flash.Size())} * 1000;
        m_nSr |= F1_EOP;
    } else if (m_nCr & F1_PER) {
        uint32_t nOffset = m_nAr - SIM_FLASH_BASE;
        if (m_nAr < SIM_FLASH_BASE || nOffset >= m_flash.Size())
            return;
        uint32_t nPage = PageOf(nOffset);
        if (m_protected[nPage]) {
            m_nSr |= F1_WRPRTERR;
            return;
        }
        m_flash.ErasePage(nPage);
        m_nBusyNanos += int64_t{m_family.PageEraseMicros(m_flash.PageSize(nPage))} * 1000;
        m_nSr |= F1_EOP;
    }
}

void CFlashController::StartF4()
{
    m_nCr &= ~F4_STRT;
    if (m_nCr & F4_MER) {
        m_flash.EraseAll();
        m_nBusyNanos += int64_t{m_family.MassEraseMicros(m_flash.Size())} * 1000;
        m_nSr |= F4_EOP;
    } else if (m_nCr & F4_SER) {
        uint32_t nSector = (m_nCr >> 3) & 0xF;
        if (nSector >= m_flash.PageCount()) {
            m_nSr |= F4_OPERR;
            return;
        }
        if (m_protected[nSector]) {
            m_nSr |= F4_WRPERR;
            return;
        }
        m_flash.ErasePage(nSector);
        m_nBusyNanos += int64_t{m_family.PageEraseMicros(m_flash.PageSize(nSector))} * 1000;
        m_nSr |= F4_EOP;
    }
}

void CFlashController::Store(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(nValue), static_cast<uint8_t>(nValue >> 8),
                        static_cast<uint8_t>(nValue >> 16), static_cast<uint8_t>(nValue >> 24)};
    m_nOverwrites += m_flash.Program(nOffset, bytes, nSize);
    m_nBusyNanos += m_family.nProgramNanos;
}

bool CFlashController::Program(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    if (m_eKind == ECoreKind::F1)
        return ProgramF1(nOffset, nSize, nValue);
    if (Later())
        ProgramL4(nOffset, nSize, nValue);
    else
        ProgramF4(nOffset, nSize, nValue);
    return true;
}

bool CFlashController::ProgramF1(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    if (!(m_nCr & F1_PG)) {
        m_strFault = "write to flash at " + Hex(SIM_FLASH_BASE + nOffset) + " without PG";
        return false;
    }
    if (nSize != 2 || nOffset % 2) {
        m_strFault = "flash programmed " + std::to_string(nSize) + " bytes at " + Hex(SIM_FLASH_BASE + nOffset) +
                     ", not a half-word";
        return false;
    }
    if (m_protected[PageOf(nOffset)]) {
        m_nSr |= F1_WRPRTERR;
        return true;
    }
    const uint8_t* pOld = m_flash.Data() + nOffset;
    if ((pOld[0] != 0xFF || pOld[1] != 0xFF) && (nValue & 0xFFFF) != 0) {
        m_nSr |= F1_PGERR;
        return true;
    }
    Store(nOffset, 2, nValue);
    m_nSr |= F1_EOP;
    return true;
}

void CFlashController::ProgramF4(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    if (!(m_nCr & F4_PG)) {
        m_nSr |= F4_PGSERR;
        return;
    }
    unsigned nWidth = 1u << ((m_nCr >> 8) & 3);
    if (nSize != nWidth) {
        m_nSr |= F4_PGPERR;
        return;
    }
    if (nOffset % nSize) {
        m_nSr |= F4_PGAERR;
        return;
    }
    if (m_protected[PageOf(nOffset)]) {
        m_nSr |= F4_WRPERR;
        return;
    }
    Store(nOffset, nSize, nValue);
    m_nSr |= F4_EOP;
}

uint32_t CFlashController::ReadL4(uint32_t nOffset) const
{
    switch (nOffset) {
    case 0x00: return m_nAcr;
    case 0x10: return m_nSr;
    case 0x14: return m_nCr;
    default: return 0;
    }
}

bool CFlashController::WriteL4(uint32_t nOffset, uint32_t nValue)
{
    switch (nOffset) {
    case 0x00:
        m_nAcr = nValue;
        return true;
    case 0x08:
        // RM0394 3.3.5: a wrong key sequence is a bus error and FLASH_CR stays locked until reset.
        if (m_bLockedUntilReset)
            return WrongSequence("FLASH_KEYR written after a wrong key sequence");
        if (!m_bLocked || (m_nKeyStep == 0 && nValue != KEY1) || (m_nKeyStep == 1 && nValue != KEY2))
            return WrongSequence("FLASH_KEYR: wrong key sequence (" + Hex(nValue) + ")");
        if (++m_nKeyStep == 2) {
            m_nKeyStep = 0;
            m_bLocked = false;
            m_nCr &= ~L4_LOCK;
        }
        return true;
    case 0x10:
        m_nSr &= ~(nValue & (L4_EOP | L4_OPERR | L4_PROGRAM_ERRORS | L4_WRPERR));
        return true;
    case 0x14:
        if (m_bLocked)
            return true;    // FLASH_CR does not take writes while locked
        // PG taken away between the two words: the double word is not programmed.
        if (m_bHalfWritten && !(nValue & L4_PG)) {
            m_bHalfWritten = false;
            m_nSr |= L4_PGSERR;
        }
        m_nCr = nValue;
        if (nValue & L4_LOCK)
            m_bLocked = true;
        if (nValue & L4_STRT)
            StartL4();
        return true;
    default:
        return true;
    }
}

void CFlashController::EndL4(uint32_t nError)
{
    if (nError)
        m_nSr |= nError | (m_nCr & L4_ERRIE ? L4_OPERR : 0);
    else if (m_nCr & L4_EOPIE)
        m_nSr |= L4_EOP;
}

// STRT with exactly one of PER and MER1 (and not PG); anything else is a
// sequence error and nothing is erased.
void CFlashController::StartL4()
{
    m_nCr &= ~L4_STRT;
    uint32_t nMass = m_nCr & (L4_MER1 | G0_MER2);
    if (m_eKind == ECoreKind::L4)
        nMass &= L4_MER1;
    uint32_t nOps = m_nCr & (L4_PG | L4_PER);
    if (!((nOps == L4_PER && !nMass) || (nOps == 0 && nMass))) {
        EndL4(L4_PGSERR);
        return;
    }
    if (m_eKind == ECoreKind::G0) {
        if (nMass) {
            if (EraseBanksG0())
                EndL4(0);
            return;
        }
        std::optional<uint32_t> page = PageNamedG0();
        if (!page)
            return;
        if (m_protected[*page]) {
            EndL4(L4_WRPERR);
            return;
        }
        m_flash.ErasePage(*page);
        m_nBusyNanos += int64_t{m_family.PageEraseMicros(m_flash.PageSize(*page))} * 1000;
        EndL4(0);
        return;
    }
    if (nMass) {
        for (bool bProtected : m_protected)
            if (bProtected) {
                EndL4(L4_WRPERR);
                return;
            }
        m_flash.EraseAll();
        m_nBusyNanos += int64_t{m_family.MassEraseMicros(m_flash.Size())} * 1000;
        EndL4(0);
        return;
    }
    // PNB: a page past the flash's end erases nothing (the manual names no error for it).
    uint32_t nPage = m_nCr >> 3 & 0xFF;
    if (nPage >= m_flash.PageCount())
        return;
    if (m_protected[nPage]) {
        EndL4(L4_WRPERR);
        return;
    }
    m_flash.ErasePage(nPage);
    m_nBusyNanos += int64_t{m_family.PageEraseMicros(m_flash.PageSize(nPage))} * 1000;
    EndL4(0);
}

void CFlashController::ProgramL4(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    if (!(m_nCr & L4_PG) || m_bLocked) {
        EndL4(L4_PGSERR);
        return;
    }
    if (nSize != 4) {
        m_bHalfWritten = false;
        EndL4(L4_SIZERR);
        return;
    }
    if (!m_bHalfWritten) {
        // A double word begins at its aligned address; a program error still
        // flagged from before stops the next one (PGSERR).
        if (m_nSr & L4_PROGRAM_ERRORS) {
            EndL4(L4_PGSERR);
            return;
        }
        if (nOffset % 8) {
            EndL4(L4_PGAERR);
            return;
        }
        m_bHalfWritten = true;
        m_nFirstOffset = nOffset;
        m_nFirstWord = nValue;
        return;
    }
    m_bHalfWritten = false;
    if (nOffset != m_nFirstOffset + 4) {
        EndL4(L4_PGAERR);
        return;
    }
    if (m_protected[PageOf(m_nFirstOffset)]) {
        EndL4(L4_WRPERR);
        return;
    }
    // RM0394 3.3.7: not erased, or programmed already (its ECC taken), and
    // not all zeros: PROGERR.
    bool bZeros = m_nFirstWord == 0 && nValue == 0;
    bool bErased = m_flash.CanProgram(m_nFirstOffset, 8);
    for (uint32_t i = 0; i < 8; ++i)
        bErased = bErased && m_flash.Data()[m_nFirstOffset + i] == 0xFF;
    if (!bErased && !bZeros) {
        EndL4(L4_PROGERR);
        return;
    }
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(m_nFirstWord >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(nValue >> (8 * i));
    }
    m_nOverwrites += m_flash.Program(m_nFirstOffset, bytes, 8);
    m_nBusyNanos += m_family.nProgramNanos;
    EndL4(0);
}

// Pages 0-127 of a 256 KiB bank 1 with BKER clear; bank 2's from 256 with it set.
std::optional<uint32_t> CFlashController::PageNamedG0() const
{
    uint32_t nPnb = m_nCr >> 3 & 0x3FF, nBankPages = m_flash.PageCount() / 2;
    if (!(m_nCr & G0_BKER))
        return nPnb < nBankPages ? std::optional<uint32_t>(nPnb) : std::nullopt;
    if (nPnb < G0_BANK2_FIRST_PAGE || nPnb - G0_BANK2_FIRST_PAGE >= nBankPages)
        return std::nullopt;
    return nBankPages + nPnb - G0_BANK2_FIRST_PAGE;
}

// MER1, MER2 or both: a bank with a protected page is not erased (WRPERR).
bool CFlashController::EraseBanksG0()
{
    uint32_t nBankPages = m_flash.PageCount() / 2;
    for (uint32_t nBank = 0; nBank < 2; ++nBank) {
        if (!(m_nCr & (nBank == 0 ? L4_MER1 : G0_MER2)))
            continue;
        for (uint32_t nPage = nBank * nBankPages; nPage < (nBank + 1) * nBankPages; ++nPage)
            if (m_protected[nPage]) {
                EndL4(L4_WRPERR);
                return false;
            }
    }
    for (uint32_t nBank = 0; nBank < 2; ++nBank) {
        if (!(m_nCr & (nBank == 0 ? L4_MER1 : G0_MER2)))
            continue;
        for (uint32_t nPage = nBank * nBankPages; nPage < (nBank + 1) * nBankPages; ++nPage)
            m_flash.ErasePage(nPage);
        m_nBusyNanos += int64_t{m_family.MassEraseMicros(m_flash.Size())} * 1000;
    }
    return true;
}
