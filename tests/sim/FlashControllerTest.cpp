// The flash controller models against the sequences the reference manuals
// allow and refuse, driven directly through their registers.
#include "sim/FlashControllerFactory.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr uint32_t KEYR = 0x04, SR = 0x0C, CR = 0x10, AR = 0x14;
constexpr uint32_t KEY1 = 0x45670123, KEY2 = 0xCDEF89AB;
// The L4's registers, one word further on.
constexpr uint32_t L4_KEYR = 0x08, L4_SR = 0x10, L4_CR = 0x14;
constexpr uint32_t L4_PG = 0x1, L4_PER = 0x2, L4_MER1 = 0x4, L4_STRT = 0x10000, L4_EOPIE = 1u << 24, L4_ERRIE = 1u << 25;

struct CControllerCase
{
    const char* pszWhat;
    ECoreKind eKind;
    // The steps; false from a step is a bus error.
    std::function<bool(CFlashController&)> steps;
    bool bBusError;
    uint32_t nStatus;           // FLASH_SR afterwards
    uint8_t nByte0;             // the flash's first byte afterwards (G0: bank 2's)
};

bool Unlock(CFlashController& c)
{
    return c.Write(KEYR, KEY1) && c.Write(KEYR, KEY2);
}

bool UnlockL4(CFlashController& c)
{
    return c.Write(L4_KEYR, KEY1) && c.Write(L4_KEYR, KEY2);
}

// A double word at nOffset: its two words, the first first.
bool DoubleWord(CFlashController& c, uint32_t nOffset, uint32_t nLow, uint32_t nHigh)
{
    return c.Program(nOffset, 4, nLow) && c.Program(nOffset + 4, 4, nHigh);
}

bool ProgramFirstL4(CFlashController& c)
{
    return UnlockL4(c) && c.Write(L4_CR, L4_PG) && DoubleWord(c, 0, 0x11223344, 0x55667788) && c.Write(L4_CR, 0);
}

// G0: the first double word of bank 2 (its 256 KiB from 0x08040000) programmed; the flash's first byte read from there.
constexpr uint32_t G0_BANK2 = 0x40000, G0_BKER = 1u << 13, G0_MER2 = 1u << 15;
bool ProgramBank2G0(CFlashController& c)
{
    return UnlockL4(c) && c.Write(L4_CR, L4_PG) && DoubleWord(c, G0_BANK2, 0x11223344, 0x55667788) && c.Write(L4_CR, 0);
}

const CControllerCase g_cases[] = {
    // F1 (PM0075): half-words, PG, PGERR over programmed cells, wrong keys lock until reset.
    {"f1_programs_a_half_word", ECoreKind::F1,
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, 0x1) && c.Program(0, 2, 0x1234); }, false, 0x20, 0x34},
    {"f1_cr_ignored_while_locked", ECoreKind::F1,
     [](CFlashController& c) { return c.Write(CR, 0x1) && c.Program(0, 2, 0x1234); }, true, 0, 0xFF},
    {"f1_wrong_second_key", ECoreKind::F1,
     [](CFlashController& c) { return c.Write(KEYR, KEY1) && c.Write(KEYR, KEY1); }, true, 0, 0xFF},
    {"f1_keys_after_a_wrong_one", ECoreKind::F1,
     [](CFlashController& c) { return !c.Write(KEYR, KEY2) && Unlock(c); }, true, 0, 0xFF},
    {"f1_word_write", ECoreKind::F1,
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, 0x1) && c.Program(0, 4, 0x12345678); }, true, 0, 0xFF},
    {"f1_over_programmed_cells", ECoreKind::F1,
     [](CFlashController& c) {
         return Unlock(c) && c.Write(CR, 0x1) && c.Program(0, 2, 0x1234) && c.Write(SR, 0x20) && c.Program(0, 2, 0x1200);
     }, false, 0x04, 0x34},
    {"f1_page_erase_then_program", ECoreKind::F1,
     [](CFlashController& c) {
         return Unlock(c) && c.Write(CR, 0x1) && c.Program(0, 2, 0x1234) && c.Write(CR, 0x2) &&
                c.Write(AR, 0x08000000) && c.Write(CR, 0x42) && c.Write(CR, 0x1) && c.Program(0, 2, 0x0055);
     }, false, 0x20, 0x55},
    {"f1_lock_again", ECoreKind::F1,
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, 0x80) && c.Write(CR, 0x1) && c.Program(0, 2, 0); }, true, 0, 0xFF},
    // F4 (RM0090): PSIZE, alignment, PG, sector erase by SNB.
    {"f4_programs_a_word", ECoreKind::F4,
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, 0x201) && c.Program(0, 4, 0x11223344); }, false, 0x01, 0x44},
    {"f4_width_other_than_psize", ECoreKind::F4,
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, 0x201) && c.Program(0, 2, 0x1122); }, false, 0x40, 0xFF},
    {"f4_misaligned", ECoreKind::F4,
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, 0x101) && c.Program(1, 2, 0x1122); }, false, 0x20, 0xFF},
    {"f4_write_without_pg", ECoreKind::F4,
     [](CFlashController& c) { return Unlock(c) && c.Program(0, 4, 0x11223344); }, false, 0x80, 0xFF},
    {"f4_wrong_first_key", ECoreKind::F4,
     [](CFlashController& c) { return c.Write(KEYR, KEY2); }, true, 0, 0xFF},
    {"f4_sector_erase", ECoreKind::F4,
     [](CFlashController& c) {
         return Unlock(c) && c.Write(CR, 0x201) && c.Program(0, 4, 0) && c.Write(CR, 0x202) && c.Write(CR, 0x10202);
     }, false, 0x01, 0xFF},
    {"f4_erase_of_a_sector_past_the_end", ECoreKind::F4,
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, 0x202 | 11 << 3) && c.Write(CR, 0x10202 | 11 << 3); },
     false, 0x02, 0xFF},
    // L4 (RM0394): double words as two word writes; EOP only with EOPIE,
    // OPERR only with ERRIE; ECC takes a double word once.
    {"l4_programs_a_double_word", ECoreKind::L4, [](CFlashController& c) { return ProgramFirstL4(c); }, false, 0, 0x44},
    {"l4_eop_with_eopie", ECoreKind::L4,
     [](CFlashController& c) { return UnlockL4(c) && c.Write(L4_CR, L4_PG | L4_EOPIE) && DoubleWord(c, 0, 1, 2); },
     false, 0x01, 0x01},
    {"l4_half_word_write", ECoreKind::L4,
     [](CFlashController& c) { return UnlockL4(c) && c.Write(L4_CR, L4_PG) && c.Program(0, 2, 0x1122); }, false, 0x40, 0xFF},
    {"l4_operr_with_errie", ECoreKind::L4,
     [](CFlashController& c) { return UnlockL4(c) && c.Write(L4_CR, L4_PG | L4_ERRIE) && c.Program(0, 2, 0x1122); },
     false, 0x42, 0xFF},
    {"l4_second_word_first", ECoreKind::L4,
     [](CFlashController& c) { return UnlockL4(c) && c.Write(L4_CR, L4_PG) && c.Program(4, 4, 0x11223344); }, false, 0x20, 0xFF},
    {"l4_second_word_elsewhere", ECoreKind::L4,
     [](CFlashController& c) {
         return UnlockL4(c) && c.Write(L4_CR, L4_PG) && c.Program(0, 4, 0x11223344) && c.Program(12, 4, 0x55667788);
     }, false, 0x20, 0xFF},
    {"l4_pg_cleared_between_the_words", ECoreKind::L4,
     [](CFlashController& c) {
         return UnlockL4(c) && c.Write(L4_CR, L4_PG) && c.Program(0, 4, 0x11223344) && c.Write(L4_CR, 0) &&
                c.Program(4, 4, 0x55667788);
     }, false, 0x80, 0xFF},
    {"l4_write_without_pg", ECoreKind::L4, [](CFlashController& c) { return UnlockL4(c) && DoubleWord(c, 0, 1, 2); },
     false, 0x80, 0xFF},
    {"l4_keys_at_the_f1_offset", ECoreKind::L4,
     [](CFlashController& c) {
         return Unlock(c) && c.Write(L4_CR, L4_PG) && DoubleWord(c, 0, 1, 2);
     }, false, 0x80, 0xFF},
    {"l4_wrong_key_order", ECoreKind::L4,
     [](CFlashController& c) { return c.Write(L4_KEYR, KEY2) && c.Write(L4_KEYR, KEY1); }, true, 0, 0xFF},
    {"l4_keys_after_a_wrong_one", ECoreKind::L4,
     [](CFlashController& c) { return !c.Write(L4_KEYR, KEY2) && UnlockL4(c); }, true, 0, 0xFF},
    {"l4_double_word_programmed_twice", ECoreKind::L4,
     [](CFlashController& c) {
         return ProgramFirstL4(c) && c.Write(L4_CR, L4_PG) && DoubleWord(c, 0, 0x11223300, 0x55667788);
     }, false, 0x08, 0x44},
    {"l4_zeros_over_a_programmed_double_word", ECoreKind::L4,
     [](CFlashController& c) { return ProgramFirstL4(c) && c.Write(L4_CR, L4_PG) && DoubleWord(c, 0, 0, 0); },
     false, 0, 0x00},
    {"l4_program_after_an_uncleared_error", ECoreKind::L4,
     [](CFlashController& c) {
         return UnlockL4(c) && c.Write(L4_CR, L4_PG) && c.Program(0, 2, 0x1122) && DoubleWord(c, 0, 1, 2);
     }, false, 0xC0, 0xFF},
    {"l4_error_cleared_then_programmed", ECoreKind::L4,
     [](CFlashController& c) {
         return UnlockL4(c) && c.Write(L4_CR, L4_PG) && c.Program(0, 2, 0x1122) && c.Write(L4_SR, 0x3FA) &&
                DoubleWord(c, 0, 1, 2);
     }, false, 0, 0x01},
    {"l4_page_erase", ECoreKind::L4,
     [](CFlashController& c) {
         return ProgramFirstL4(c) && c.Write(L4_CR, L4_PER) && c.Write(L4_CR, L4_PER | L4_STRT) && c.Write(L4_CR, L4_PG) &&
                DoubleWord(c, 0, 0x55, 0);
     }, false, 0, 0x55},
    {"l4_erase_of_another_page", ECoreKind::L4,
     [](CFlashController& c) { return ProgramFirstL4(c) && c.Write(L4_CR, L4_PER | 1 << 3 | L4_STRT); }, false, 0, 0x44},
    {"l4_mass_erase", ECoreKind::L4,
     [](CFlashController& c) { return ProgramFirstL4(c) && c.Write(L4_CR, L4_MER1 | L4_STRT); }, false, 0, 0xFF},
    {"l4_page_and_mass_erase_at_once", ECoreKind::L4,
     [](CFlashController& c) { return ProgramFirstL4(c) && c.Write(L4_CR, L4_PER | L4_MER1 | L4_STRT); },
     false, 0x80, 0x44},
    // G0 (RM0444): bank 2's pages named from 256 with BKER; a bank erased each by MER1, MER2.
    {"g0_bank2_page_erase", ECoreKind::G0,
     [](CFlashController& c) { return ProgramBank2G0(c) && c.Write(L4_CR, L4_PER | G0_BKER | 256 << 3 | L4_STRT); },
     false, 0, 0xFF},
    {"g0_bank2_page_without_bker", ECoreKind::G0,
     [](CFlashController& c) { return ProgramBank2G0(c) && c.Write(L4_CR, L4_PER | 256 << 3 | L4_STRT); }, false, 0, 0x44},
    {"g0_bank1_numbering_with_bker", ECoreKind::G0,
     [](CFlashController& c) { return ProgramBank2G0(c) && c.Write(L4_CR, L4_PER | G0_BKER | L4_STRT); }, false, 0, 0x44},
    {"g0_bank1_mass_erase", ECoreKind::G0,
     [](CFlashController& c) { return ProgramBank2G0(c) && c.Write(L4_CR, L4_MER1 | L4_STRT); }, false, 0, 0x44},
    {"g0_bank2_mass_erase", ECoreKind::G0,
     [](CFlashController& c) { return ProgramBank2G0(c) && c.Write(L4_CR, G0_MER2 | L4_STRT); }, false, 0, 0xFF},
    {"g0_half_word_write", ECoreKind::G0,
     [](CFlashController& c) { return UnlockL4(c) && c.Write(L4_CR, L4_PG) && c.Program(G0_BANK2, 2, 0x1122); },
     false, 0x40, 0xFF},
    {"g0_wrong_key_order", ECoreKind::G0,
     [](CFlashController& c) { return c.Write(L4_KEYR, KEY2) && c.Write(L4_KEYR, KEY1); }, true, 0, 0xFF},
};

void PrintTo(const CControllerCase& c, std::ostream* pOut)
{
    *pOut << c.pszWhat;
}

class FlashControllerModel : public testing::TestWithParam<CControllerCase>
{
};

TEST_P(FlashControllerModel, TakesOrRefusesTheSequence)
{
    const CControllerCase& c = GetParam();
    const char* pszFamily = c.eKind == ECoreKind::F1   ? "f1"
                          : c.eKind == ECoreKind::F4 ? "f4"
                          : c.eKind == ECoreKind::L4 ? "l4"
                                                     : "g0";
    const CChipFamily& family = *FindChipFamily(pszFamily);
    CFlashMemory flash(family.PageLayout(family.nDefaultFlash, 0), family.bEcc ? family.nProgramUnit : 0);
    std::unique_ptr<CFlashController> pController = MakeFlashController(c.eKind, family, flash, {});
    CFlashController& controller = *pController;
    bool bOk = c.steps(controller);
    EXPECT_EQ(!bOk, c.bBusError) << controller.Fault();
    EXPECT_EQ(controller.Read(controller.StatusOffset()), c.nStatus);
    // The G0's cases look at bank 2's first byte.
    EXPECT_EQ(flash.Data()[c.eKind == ECoreKind::G0 ? G0_BANK2 : 0], c.nByte0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, FlashControllerModel, testing::ValuesIn(g_cases),
                         [](const auto& info) { return std::string(info.param.pszWhat); });

TEST(FlashControllerModel, AddsTheDatasheetTimeOfEachOperation)
{
    const CChipFamily& family = *FindChipFamily("f1");
    CFlashMemory flash(family.PageLayout(family.nDefaultFlash, 0));
    std::unique_ptr<CFlashController> pController = MakeFlashController(ECoreKind::F1, family, flash, {});
    CFlashController& controller = *pController;
    ASSERT_TRUE(Unlock(controller) && controller.Write(CR, 0x2) && controller.Write(AR, 0x08000400) &&
                controller.Write(CR, 0x42));
    EXPECT_EQ(controller.BusyNanos(), int64_t{family.nPageEraseMicros} * 1000);
    ASSERT_TRUE(controller.Write(CR, 0x1) && controller.Program(0x400, 2, 0xABCD));
    EXPECT_EQ(controller.BusyNanos(), int64_t{family.nPageEraseMicros} * 1000 + family.nProgramNanos);
}
}
