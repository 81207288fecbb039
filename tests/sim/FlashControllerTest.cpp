// The flash controller models against the sequences the reference manuals
// allow and refuse, driven directly through their registers.
#include "sim/FlashController.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr uint32_t KEYR = 0x04, SR = 0x0C, CR = 0x10, AR = 0x14;
constexpr uint32_t KEY1 = 0x45670123, KEY2 = 0xCDEF89AB;

struct CControllerCase
{
    const char* pszWhat;
    ECoreKind eKind;
    // The steps; false from a step is a bus error.
    std::function<bool(CFlashController&)> steps;
    bool bBusError;
    uint32_t nStatus;           // FLASH_SR afterwards
    uint8_t nByte0;             // the flash's first byte afterwards
};

bool Unlock(CFlashController& c)
{
    return c.Write(KEYR, KEY1) && c.Write(KEYR, KEY2);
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
    const CChipFamily& family = *FindChipFamily(c.eKind == ECoreKind::F1 ? "f1" : "f4");
    CFlashMemory flash(family.PageLayout(family.nDefaultFlash, 0));
    CFlashController controller(c.eKind, family, flash, {});
    bool bOk = c.steps(controller);
    EXPECT_EQ(!bOk, c.bBusError) << controller.Fault();
    EXPECT_EQ(controller.Read(SR), c.nStatus);
    EXPECT_EQ(flash.Data()[0], c.nByte0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, FlashControllerModel, testing::ValuesIn(g_cases),
                         [](const auto& info) { return std::string(info.param.pszWhat); });

TEST(FlashControllerModel, AddsTheDatasheetTimeOfEachOperation)
{
    const CChipFamily& family = *FindChipFamily("f1");
    CFlashMemory flash(family.PageLayout(family.nDefaultFlash, 0));
    CFlashController controller(ECoreKind::F1, family, flash, {});
    ASSERT_TRUE(Unlock(controller) && controller.Write(CR, 0x2) && controller.Write(AR, 0x08000400) &&
                controller.Write(CR, 0x42));
    EXPECT_EQ(controller.BusyNanos(), int64_t{family.nPageEraseMicros} * 1000);
    ASSERT_TRUE(controller.Write(CR, 0x1) && controller.Program(0x400, 2, 0xABCD));
    EXPECT_EQ(controller.BusyNanos(), int64_t{family.nPageEraseMicros} * 1000 + family.nProgramNanos);
}
}
