// The L4's flash controller (L43x/44x): RM0394 3.3.5-3.3.7 (unlocking, page
// and mass erase, double-word programming) and 3.7 (FLASH_KEYR 0x08,
// FLASH_SR 0x10: BSY, FASTERR, MISERR, PGSERR, SIZERR, PGAERR, WRPERR,
// PROGERR, OPERR, EOP; FLASH_CR 0x14: PG, PER, PNB, MER1, STRT, EOPIE, ERRIE,
// LOCK). A double word is two word writes, the first to its aligned address;
// a byte or half-word write sets SIZERR, a word off that order PGAERR, a
// write without PG PGSERR; a double word not erased is refused with PROGERR
// (its ECC), unless all zeros are written. EOP is set only with EOPIE, OPERR
// only with ERRIE. A wrong key sequence is a bus error. Not found in the
// manual's text at hand, and modelled strictly: a program error left
// uncleared refuses the next double word with PGSERR, and PG taken away
// between the two words drops the first with PGSERR; a page number past the
// flash erases nothing, with no error.
#pragma once

#include "sim/FlashControllerBase.h"

class CFlashControllerL4 : public CFlashControllerBase
{
public:
    explicit CFlashControllerL4(CFlashArray flash);

    bool Program(uint32_t nOffset, unsigned nSize, uint32_t nValue) override;

protected:
    CFlashControllerL4(uint32_t nBusyBit, CFlashArray flash);

    // The mass erase bits FLASH_CR has.
    virtual uint32_t MassEraseBits() const;
    // STRT with a mass erase bit, or with PER: the erase they name.
    virtual void EraseMass();
    virtual void ErasePageNamed();
    // The end of an operation: nError, or none, in FLASH_SR.
    void End(uint32_t nError);
    void ErasePageChecked(uint32_t nPage);

private:
    void Start() override;
    void OnControl(uint32_t nValue) override;

    bool m_bHalfWritten = false;        // the first word of a double word is in
    uint32_t m_nFirstOffset = 0, m_nFirstWord = 0;
};
