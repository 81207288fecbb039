#include "sim/FlashControllerL4.h"

namespace
{
// FLASH_SR and FLASH_CR bits (RM0394 3.7.5, 3.7.6).
constexpr uint32_t L4_EOP = 1u << 0, L4_OPERR = 1u << 1, L4_PROGERR = 1u << 3, L4_WRPERR = 1u << 4,
                   L4_PGAERR = 1u << 5, L4_SIZERR = 1u << 6, L4_PGSERR = 1u << 7, L4_MISERR = 1u << 8,
                   L4_FASTERR = 1u << 9, L4_BSY = 1u << 16;
constexpr uint32_t L4_PROGRAM_ERRORS = L4_PROGERR | L4_SIZERR | L4_PGAERR | L4_PGSERR | L4_MISERR | L4_FASTERR;
constexpr uint32_t L4_PG = 1u << 0, L4_PER = 1u << 1, L4_MER1 = 1u << 2, L4_STRT = 1u << 16, L4_EOPIE = 1u << 24,
                   L4_ERRIE = 1u << 25, L4_LOCK = 1u << 31;
}

CFlashControllerL4::CFlashControllerL4(CFlashArray flash) : CFlashControllerL4(L4_BSY, std::move(flash))
{
}

CFlashControllerL4::CFlashControllerL4(uint32_t nBusyBit, CFlashArray flash)
    : CFlashControllerBase({0x08, 0x10, 0x14, L4_LOCK, L4_STRT, L4_EOP | L4_OPERR | L4_PROGRAM_ERRORS | L4_WRPERR,
                            nBusyBit},
                           std::move(flash))
{
}

// PG taken away between the two words: the double word is not programmed.
void CFlashControllerL4::OnControl(uint32_t nValue)
{
    if (m_bHalfWritten && !(nValue & L4_PG)) {
        m_bHalfWritten = false;
        m_nSr |= L4_PGSERR;
    }
}

void CFlashControllerL4::End(uint32_t nError)
{
    if (nError)
        m_nSr |= nError | (m_nCr & L4_ERRIE ? L4_OPERR : 0);
    else if (m_nCr & L4_EOPIE)
        m_nSr |= L4_EOP;
}

uint32_t CFlashControllerL4::MassEraseBits() const
{
    return L4_MER1;
}

// STRT with exactly one of PER and MER1 (and not PG); anything else is a
// sequence error and nothing is erased.
void CFlashControllerL4::Start()
{
    m_nCr &= ~L4_STRT;
    uint32_t nMass = m_nCr & MassEraseBits();
    uint32_t nOps = m_nCr & (L4_PG | L4_PER);
    if (!((nOps == L4_PER && !nMass) || (nOps == 0 && nMass)))
        End(L4_PGSERR);
    else if (nMass)
        EraseMass();
    else
        ErasePageNamed();
}

void CFlashControllerL4::EraseMass()
{
    if (m_flash.AnyProtected(0, m_flash.PageCount())) {
        End(L4_WRPERR);
        return;
    }
    m_flash.EraseAll();
    End(0);
}

// PNB: a page past the flash's end erases nothing (the manual names no error for it).
void CFlashControllerL4::ErasePageNamed()
{
    uint32_t nPage = m_nCr >> 3 & 0xFF;
    if (nPage < m_flash.PageCount())
        ErasePageChecked(nPage);
}

void CFlashControllerL4::ErasePageChecked(uint32_t nPage)
{
    if (m_flash.IsProtected(nPage)) {
        End(L4_WRPERR);
        return;
    }
    m_flash.ErasePage(nPage);
    End(0);
}

bool CFlashControllerL4::Program(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    if (!(m_nCr & L4_PG) || m_keys.Locked()) {
        End(L4_PGSERR);
        return true;
    }
    if (nSize != 4) {
        m_bHalfWritten = false;
        End(L4_SIZERR);
        return true;
    }
    if (!m_bHalfWritten) {
        // A double word begins at its aligned address; a program error still
        // flagged from before stops the next one (PGSERR).
        if (m_nSr & L4_PROGRAM_ERRORS)
            End(L4_PGSERR);
        else if (nOffset % 8)
            End(L4_PGAERR);
        else {
            m_bHalfWritten = true;
            m_nFirstOffset = nOffset;
            m_nFirstWord = nValue;
        }
        return true;
    }
    m_bHalfWritten = false;
    if (nOffset != m_nFirstOffset + 4) {
        End(L4_PGAERR);
        return true;
    }
    if (m_flash.IsProtected(m_flash.PageOf(m_nFirstOffset))) {
        End(L4_WRPERR);
        return true;
    }
    // RM0394 3.3.7: not erased, or programmed already (its ECC taken), and
    // not all zeros: PROGERR.
    bool bZeros = m_nFirstWord == 0 && nValue == 0;
    if (!m_flash.Erased(m_nFirstOffset, 8) && !bZeros) {
        End(L4_PROGERR);
        return true;
    }
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(m_nFirstWord >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(nValue >> (8 * i));
    }
    m_flash.Program(m_nFirstOffset, bytes, 8);
    End(0);
    return true;
}
