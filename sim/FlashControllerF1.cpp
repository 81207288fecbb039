#include "sim/FlashControllerF1.h"

#include "base/HexText.h"

#include "sim/ChipFamily.h"

namespace
{
// FLASH_SR and FLASH_CR bits.
constexpr uint32_t F1_BSY = 1u << 0, F1_PGERR = 1u << 2, F1_WRPRTERR = 1u << 4, F1_EOP = 1u << 5;
constexpr uint32_t F1_PG = 1u << 0, F1_PER = 1u << 1, F1_MER = 1u << 2, F1_STRT = 1u << 6, F1_LOCK = 1u << 7;
constexpr uint32_t F1_AR = 0x14;
}

CFlashControllerF1::CFlashControllerF1(CFlashArray flash)
    : CFlashControllerBase({0x04, 0x0C, 0x10, F1_LOCK, F1_STRT, F1_PGERR | F1_WRPRTERR | F1_EOP, F1_BSY},
                           std::move(flash))
{
}

uint32_t CFlashControllerF1::ReadOther(uint32_t nOffset) const
{
    return nOffset == F1_AR ? m_nAr : 0;
}

void CFlashControllerF1::WriteOther(uint32_t nOffset, uint32_t nValue)
{
    if (nOffset == F1_AR)
        m_nAr = nValue;
}

void CFlashControllerF1::Start()
{
    m_nCr &= ~F1_STRT;
    if (m_nCr & F1_MER) {
        m_flash.EraseAll();
        m_nSr |= F1_EOP;
    } else if (m_nCr & F1_PER) {
        uint32_t nOffset = m_nAr - SIM_FLASH_BASE;
        if (m_nAr < SIM_FLASH_BASE || nOffset >= m_flash.Size())
            return;
        uint32_t nPage = m_flash.PageOf(nOffset);
        if (m_flash.IsProtected(nPage)) {
            m_nSr |= F1_WRPRTERR;
            return;
        }
        m_flash.ErasePage(nPage);
        m_nSr |= F1_EOP;
    }
}

bool CFlashControllerF1::Program(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    if (!(m_nCr & F1_PG)) {
        m_strFault = "write to flash at " + HexWord(SIM_FLASH_BASE + nOffset) + " without PG";
        return false;
    }
    if (nSize != 2 || nOffset % 2) {
        m_strFault = "flash programmed " + std::to_string(nSize) + " bytes at " +
                     HexWord(SIM_FLASH_BASE + nOffset) + ", not a half-word";
        return false;
    }
    if (m_flash.IsProtected(m_flash.PageOf(nOffset))) {
        m_nSr |= F1_WRPRTERR;
        return true;
    }
    const uint8_t* pOld = m_flash.Data() + nOffset;
    if ((pOld[0] != 0xFF || pOld[1] != 0xFF) && (nValue & 0xFFFF) != 0) {
        m_nSr |= F1_PGERR;
        return true;
    }
    m_flash.Store(nOffset, 2, nValue);
    m_nSr |= F1_EOP;
    return true;
}
