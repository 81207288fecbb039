// The F1's flash controller (FPEC): PM0075 2.3 (unlocking, programming, page
// and mass erase) and 3 (FLASH_KEYR, FLASH_SR: BSY, PGERR, WRPRTERR, EOP;
// FLASH_CR: PG, PER, MER, STRT, LOCK; FLASH_AR), referred to from RM0008
// 3.3.3. Flash is programmed a half-word at a time; anything else, or a
// wrong key sequence, is a bus error, and the controller stays locked until
// reset. A half-word that is not erased is refused with PGERR.
#pragma once

#include "sim/FlashControllerBase.h"

class CFlashControllerF1 : public CFlashControllerBase
{
public:
    explicit CFlashControllerF1(CFlashArray flash);

    bool Program(uint32_t nOffset, unsigned nSize, uint32_t nValue) override;

private:
    void Start() override;
    uint32_t ReadOther(uint32_t nOffset) const override;
    void WriteOther(uint32_t nOffset, uint32_t nValue) override;

    uint32_t m_nAr = 0;
};
