// The flash program/erase controller of the simulated chip, driven by a
// program in RAM through its registers and by writes into the flash.
//   F1 (FPEC): PM0075 2.3 (unlocking, programming, page and mass erase) and
//     3 (FLASH_KEYR, FLASH_SR: BSY, PGERR, WRPRTERR, EOP; FLASH_CR: PG, PER,
//     MER, STRT, LOCK; FLASH_AR), referred to from RM0008 3.3.3. Flash is
//     programmed a half-word at a time; anything else, or a wrong key
//     sequence, is a bus error, and the controller stays locked until reset.
//     A half-word that is not erased is refused with PGERR.
//   F4: RM0090 3.5 (unlocking, program/erase parallelism, sector and mass
//     erase, programming) and 3.9 (FLASH_SR: BSY, PGSERR, PGPERR, PGAERR,
//     WRPERR, OPERR, EOP; FLASH_CR: PG, SER, SNB, MER, PSIZE, STRT, LOCK). A
//     write whose width is not PSIZE sets PGPERR, one off its alignment
//     PGAERR, one without PG PGSERR; a wrong key sequence is a bus error.
//   L4 (L43x/44x): RM0394 3.3.5-3.3.7 (unlocking, page and mass erase,
//     double-word programming) and 3.7 (FLASH_KEYR 0x08, FLASH_SR 0x10: BSY,
//     FASTERR, MISERR, PGSERR, SIZERR, PGAERR, WRPERR, PROGERR, OPERR, EOP;
//     FLASH_CR 0x14: PG, PER, PNB, MER1, STRT, EOPIE, ERRIE, LOCK). A double
//     word is two word writes, the first to its aligned address; a byte or
//     half-word write sets SIZERR, a word off that order PGAERR, a write
//     without PG PGSERR; a double word not erased is refused with PROGERR
//     (its ECC), unless all zeros are written. EOP is set only with EOPIE,
//     OPERR only with ERRIE. A wrong key sequence is a bus error. Not found
//     in the manual's text at hand, and modelled strictly: a program error
//     left uncleared refuses the next double word with PGSERR, and PG taken
//     away between the two words drops the first with PGSERR; a page number
//     past the flash erases nothing, with no error.
//   G0 (G0B1/C1): RM0444 3.3.6-3.3.8 and 3.7, the L4's registers and rules
//     with two banks: PNB numbers bank 2's pages from 256, with BKER; MER1
//     and MER2 erase a bank each; BSY1 and CFGBSY while an operation runs.
// Operations finish at once; their datasheet time is added to BusyNanos.
#pragma once

#include "sim/ChipFamily.h"
#include "sim/CoreKind.h"
#include "sim/FlashMemory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CFlashController
{
public:
    // protectedPages: per page (sector), whether it is write protected.
    CFlashController(ECoreKind eKind, const CChipFamily& family, CFlashMemory& flash, std::vector<bool> protectedPages);

    uint32_t Read(uint32_t nOffset) const;
    // false: a bus error (Fault() says why).
    bool Write(uint32_t nOffset, uint32_t nValue);
    // A write of nSize bytes into the flash at nOffset from its start; false: a bus error.
    bool Program(uint32_t nOffset, unsigned nSize, uint32_t nValue);

    uint32_t WaitStates() const { return m_nAcr & 7; }
    // FLASH_SR's offset and its BSY bit.
    uint32_t StatusOffset() const { return Later() ? 0x10 : 0x0C; }
    uint32_t BusyBit() const { return m_eKind == ECoreKind::F1 ? 0x1u : m_eKind == ECoreKind::G0 ? 0x50000u : 0x10000u; }
    bool IsLocked() const { return m_bLocked; }
    int64_t BusyNanos() const { return m_nBusyNanos; }
    const std::string& Fault() const { return m_strFault; }
    uint64_t Overwrites() const { return m_nOverwrites; }

private:
    // The L4's and G0's controller (registers from 0x08 on, double words).
    bool Later() const { return m_eKind == ECoreKind::L4 || m_eKind == ECoreKind::G0; }
    bool WrongSequence(const std::string& strWhy);
    // G0: the page PNB and BKER name, or none.
    std::optional<uint32_t> PageNamedG0() const;
    bool EraseBanksG0();
    void StartF1();
    void StartF4();
    uint32_t PageOf(uint32_t nOffset) const;
    bool ProgramF1(uint32_t nOffset, unsigned nSize, uint32_t nValue);
    void ProgramF4(uint32_t nOffset, unsigned nSize, uint32_t nValue);
    void Store(uint32_t nOffset, unsigned nSize, uint32_t nValue);
    uint32_t ReadL4(uint32_t nOffset) const;
    bool WriteL4(uint32_t nOffset, uint32_t nValue);
    void StartL4();
    void ProgramL4(uint32_t nOffset, unsigned nSize, uint32_t nValue);
    void EndL4(uint32_t nError);

    ECoreKind m_eKind;
    const CChipFamily& m_family;
    CFlashMemory& m_flash;
    std::vector<bool> m_protected;
    uint32_t m_nAcr = 0;
    uint32_t m_nSr = 0;
    uint32_t m_nCr;
    uint32_t m_nAr = 0;
    bool m_bLocked = true;
    bool m_bLockedUntilReset = false;
    int m_nKeyStep = 0;
    bool m_bHalfWritten = false;        // L4: the first word of a double word is in
    uint32_t m_nFirstOffset = 0, m_nFirstWord = 0;
    int64_t m_nBusyNanos = 0;
    uint64_t m_nOverwrites = 0;
    std::string m_strFault;
};
