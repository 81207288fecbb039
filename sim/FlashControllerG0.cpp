#include "sim/FlashControllerG0.h"

namespace
{
// FLASH_SR: BSY1 and CFGBSY, WRPERR as the L4's; FLASH_CR bits besides the L4's (RM0444 3.7.5).
constexpr uint32_t G0_BSY1_CFGBSY = 0x50000u;
constexpr uint32_t G0_WRPERR = 1u << 4;
constexpr uint32_t G0_MER1 = 1u << 2, G0_BKER = 1u << 13, G0_MER2 = 1u << 15;
constexpr uint32_t G0_BANK2_FIRST_PAGE = 256;
}

CFlashControllerG0::CFlashControllerG0(CFlashArray flash) : CFlashControllerL4(G0_BSY1_CFGBSY, std::move(flash))
{
}

uint32_t CFlashControllerG0::MassEraseBits() const
{
    return G0_MER1 | G0_MER2;
}

// MER1, MER2 or both: a bank with a protected page is not erased (WRPERR).
void CFlashControllerG0::EraseMass()
{
    uint32_t nBankPages = m_flash.PageCount() / 2;
    for (uint32_t nBank = 0; nBank < 2; ++nBank)
        if ((m_nCr & (nBank == 0 ? G0_MER1 : G0_MER2)) &&
            m_flash.AnyProtected(nBank * nBankPages, (nBank + 1) * nBankPages)) {
            End(G0_WRPERR);
            return;
        }
    for (uint32_t nBank = 0; nBank < 2; ++nBank) {
        if (!(m_nCr & (nBank == 0 ? G0_MER1 : G0_MER2)))
            continue;
        m_flash.ErasePages(nBank * nBankPages, (nBank + 1) * nBankPages);
        m_flash.AddMassEraseTime(m_flash.Size());
    }
    End(0);
}

// Pages 0-127 of a 256 KiB bank 1 with BKER clear; bank 2's from 256 with it set.
void CFlashControllerG0::ErasePageNamed()
{
    uint32_t nPnb = m_nCr >> 3 & 0x3FF, nBankPages = m_flash.PageCount() / 2;
    if (!(m_nCr & G0_BKER)) {
        if (nPnb < nBankPages)
            ErasePageChecked(nPnb);
    } else if (nPnb >= G0_BANK2_FIRST_PAGE && nPnb - G0_BANK2_FIRST_PAGE < nBankPages) {
        ErasePageChecked(nBankPages + nPnb - G0_BANK2_FIRST_PAGE);
    }
}
