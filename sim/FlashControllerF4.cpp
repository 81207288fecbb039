#include "sim/FlashControllerF4.h"

namespace
{
// FLASH_SR and FLASH_CR bits.
constexpr uint32_t F4_EOP = 1u << 0, F4_OPERR = 1u << 1, F4_WRPERR = 1u << 4, F4_PGAERR = 1u << 5,
                   F4_PGPERR = 1u << 6, F4_PGSERR = 1u << 7, F4_BSY = 1u << 16;
constexpr uint32_t F4_PG = 1u << 0, F4_SER = 1u << 1, F4_MER = 1u << 2, F4_STRT = 1u << 16, F4_LOCK = 1u << 31;
}

CFlashControllerF4::CFlashControllerF4(CFlashArray flash)
    : CFlashControllerBase({0x04, 0x0C, 0x10, F4_LOCK, F4_STRT,
                            F4_EOP | F4_OPERR | F4_WRPERR | F4_PGAERR | F4_PGPERR | F4_PGSERR, F4_BSY},
                           std::move(flash))
{
}

void CFlashControllerF4::Start()
{
    m_nCr &= ~F4_STRT;
    if (!(m_nCr & (F4_MER | F4_SER)))
        return;
    uint32_t nSector = (m_nCr >> 3) & 0xF, nError = 0;
    if (m_nCr & F4_MER)
        m_flash.EraseAll();
    else if (nSector >= m_flash.PageCount())
        nError = F4_OPERR;
    else if (m_flash.IsProtected(nSector))
        nError = F4_WRPERR;
    else
        m_flash.ErasePage(nSector);
    m_nSr |= nError ? nError : F4_EOP;
}

bool CFlashControllerF4::Program(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    uint32_t nError = 0;
    if (!(m_nCr & F4_PG))
        nError = F4_PGSERR;
    else if (nSize != 1u << ((m_nCr >> 8) & 3))
        nError = F4_PGPERR;
    else if (nOffset % nSize)
        nError = F4_PGAERR;
    else if (m_flash.IsProtected(m_flash.PageOf(nOffset)))
        nError = F4_WRPERR;
    if (!nError)
        m_flash.Store(nOffset, nSize, nValue);
    m_nSr |= nError ? nError : F4_EOP;
    return true;
}
