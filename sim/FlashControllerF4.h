// The F4's flash controller: RM0090 3.5 (unlocking, program/erase
// parallelism, sector and mass erase, programming) and 3.9 (FLASH_SR: BSY,
// PGSERR, PGPERR, PGAERR, WRPERR, OPERR, EOP; FLASH_CR: PG, SER, SNB, MER,
// PSIZE, STRT, LOCK). A write whose width is not PSIZE sets PGPERR, one off
// its alignment PGAERR, one without PG PGSERR; a wrong key sequence is a bus
// error.
#pragma once

#include "sim/FlashControllerBase.h"

class CFlashControllerF4 : public CFlashControllerBase
{
public:
    explicit CFlashControllerF4(CFlashArray flash);

    bool Program(uint32_t nOffset, unsigned nSize, uint32_t nValue) override;

private:
    void Start() override;
};
