// The H7's flash controller model against the sequences RM0433 allows and
// refuses: two banks with their own keys and registers, 256-bit flash words
// through a write buffer.
#include "sim/FlashControllerFactory.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr uint32_t KEYR = 0x04, CR = 0x0C, SR = 0x10, CCR = 0x14, BANK2_REGS = 0x100;
constexpr uint32_t KEY1 = 0x45670123, KEY2 = 0xCDEF89AB;
constexpr uint32_t PG = 0x2, SER = 0x4, BER = 0x8, PSIZE = 0x30, FW = 0x40, START = 0x80;
constexpr uint32_t WBNE = 0x2, EOP = 1u << 16, PGSERR = 1u << 18, STRBERR = 1u << 19, INCERR = 1u << 21,
                   DBECCERR = 1u << 26;
constexpr uint32_t BANK2 = 0x100000;

bool Unlock(CFlashController& c, uint32_t nRegs = 0)
{
    return c.Write(nRegs + KEYR, KEY1) && c.Write(nRegs + KEYR, KEY2);
}

// nWords of a flash word from nOffset, the first word 0x44332211 (times
// nScale; all zeros with 0).
bool Words(CFlashController& c, uint32_t nOffset, int nWords, uint32_t nScale = 1)
{
    for (int i = 0; i < nWords; ++i)
        if (!c.Program(nOffset + 4 * i, 4, nScale ? 0x44332211u * nScale + i : 0))
            return false;
    return true;
}

bool ProgramFirst(CFlashController& c)
{
    return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 8) && c.Write(CR, PSIZE);
}

struct CH7Case
{
    const char* pszWhat;
    std::function<bool(CFlashController&)> steps;
    uint32_t nStatusRegs;       // whose SR is checked: bank 1's (0) or bank 2's (0x100)
    uint32_t nStatus;
    uint32_t nOffset;           // a flash byte checked afterwards
    uint8_t nByte;
};

const CH7Case g_cases[] = {
    {"flash_word_programmed_when_its_buffer_is_full", ProgramFirst, 0, EOP, 0, 0x11},
    {"partial_word_waits_in_the_buffer",
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 4); }, 0, WBNE, 0, 0xFF},
    {"force_write_pads_with_ones",
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 1) && c.Write(CR, PSIZE | PG | FW); },
     0, EOP, 4, 0xFF},
    {"another_flash_word_before_the_buffer_is_full",
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 1) && Words(c, 32, 1); },
     0, INCERR, 0, 0xFF},
    {"write_with_incerr_left_uncleared",
     [](CFlashController& c) {
         return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 1) && Words(c, 32, 1) && Words(c, 64, 8);
     },
     0, INCERR | PGSERR, 64, 0xFF},
    {"incerr_cleared_then_a_whole_word",
     [](CFlashController& c) {
         return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 1) && Words(c, 32, 1) && c.Write(CCR, INCERR) &&
                Words(c, 64, 8);
     },
     0, EOP, 64, 0x11},
    {"write_without_pg_rejected_without_a_bus_error",
     [](CFlashController& c) { return Unlock(c) && Words(c, 0, 8); }, 0, PGSERR, 0, 0xFF},
    {"pg_cleared_drops_the_buffer",
     [](CFlashController& c) {
         return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 4) && c.Write(CR, PSIZE) && c.Write(CR, PSIZE | PG) &&
                Words(c, 16, 4);
     },
     0, WBNE, 16, 0xFF},
    {"byte_written_twice_in_the_buffer",
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 1) && Words(c, 0, 1); },
     0, STRBERR, 0, 0xFF},
    {"flash_word_not_erased",
     [](CFlashController& c) { return ProgramFirst(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 8, 2); },
     0, EOP | DBECCERR, 0, 0x11},
    {"programmed_flash_word_to_zeros",
     [](CFlashController& c) { return ProgramFirst(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 8, 0) && c.Write(CCR, EOP); },
     0, 0, 0, 0x00},
    {"sector_erase",
     [](CFlashController& c) { return ProgramFirst(c) && c.Write(CR, PSIZE | SER | START); }, 0, EOP, 0, 0xFF},
    {"erase_of_another_sector",
     [](CFlashController& c) { return ProgramFirst(c) && c.Write(CCR, EOP) && c.Write(CR, PSIZE | SER | 1 << 8 | START); },
     0, EOP, 0, 0x11},
    {"bank_erase",
     [](CFlashController& c) { return ProgramFirst(c) && c.Write(CR, PSIZE | BER | START); }, 0, EOP, 0, 0xFF},
    {"bank_erase_wins_over_sector_erase",
     [](CFlashController& c) { return ProgramFirst(c) && c.Write(CR, PSIZE | BER | SER | 1 << 8 | START); }, 0, EOP, 0, 0xFF},
    {"bank2_erase_leaves_bank1",
     [](CFlashController& c) {
         return ProgramFirst(c) && Unlock(c, BANK2_REGS) && c.Write(BANK2_REGS + CR, PSIZE | BER | START);
     },
     BANK2_REGS, EOP, 0, 0x11},
    {"bank2_programmed_through_its_own_registers",
     [](CFlashController& c) { return Unlock(c, BANK2_REGS) && c.Write(BANK2_REGS + CR, PSIZE | PG) && Words(c, BANK2, 8); },
     BANK2_REGS, EOP, BANK2, 0x11},
    {"bank2_written_with_only_bank1_set_up",
     [](CFlashController& c) { return Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, BANK2, 8); },
     BANK2_REGS, PGSERR, BANK2, 0xFF},
    {"wrong_key_order_locks_until_reset",
     [](CFlashController& c) {
         return c.Write(KEYR, KEY2) && Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 8);
     },
     0, PGSERR, 0, 0xFF},
    {"keys_written_again_while_unlocked_lock_until_reset",
     [](CFlashController& c) { return Unlock(c) && Unlock(c) && c.Write(CR, PSIZE | PG) && Words(c, 0, 8); },
     0, PGSERR, 0, 0xFF},
};

void PrintTo(const CH7Case& c, std::ostream* pOut)
{
    *pOut << c.pszWhat;
}

class FlashControllerH7 : public testing::TestWithParam<CH7Case>
{
};

TEST_P(FlashControllerH7, TakesOrRefusesTheSequence)
{
    const CH7Case& c = GetParam();
    const CChipFamily& family = *FindChipFamily("h7");
    CFlashMemory flash(family.PageLayout(family.nDefaultFlash, 0), family.nProgramUnit);
    std::unique_ptr<CFlashController> pController = MakeFlashController(ECoreKind::H7, family, flash, {});
    CFlashController& controller = *pController;
    EXPECT_TRUE(c.steps(controller)) << controller.Fault();
    EXPECT_EQ(controller.Read(c.nStatusRegs + SR), c.nStatus) << std::hex << controller.Read(c.nStatusRegs + SR);
    EXPECT_EQ(flash.Data()[c.nOffset], c.nByte);
}

INSTANTIATE_TEST_SUITE_P(Sequences, FlashControllerH7, testing::ValuesIn(g_cases),
                         [](const auto& info) { return std::string(info.param.pszWhat); });

TEST(FlashControllerH7Model, LocksEachBankOnItsOwnAndTimesItsOperations)
{
    const CChipFamily& family = *FindChipFamily("h7");
    CFlashMemory flash(family.PageLayout(family.nDefaultFlash, 0), family.nProgramUnit);
    std::unique_ptr<CFlashController> pController = MakeFlashController(ECoreKind::H7, family, flash, {});
    CFlashController& controller = *pController;
    ASSERT_TRUE(controller.Write(KEYR, KEY1) && controller.Write(KEYR, KEY1));
    EXPECT_TRUE(controller.IsLocked());
    EXPECT_EQ(controller.Read(CR) & 1, 1u) << "bank 1 locked until reset";
    ASSERT_TRUE(Unlock(controller, BANK2_REGS));
    EXPECT_EQ(controller.Read(BANK2_REGS + CR) & 1, 0u) << "bank 2 unlocked by its own keys";

    ASSERT_TRUE(controller.Write(BANK2_REGS + CR, PSIZE | SER | START));
    EXPECT_EQ(controller.BusyNanos(), int64_t{family.nPageEraseMicros} * 1000) << "one 128 KiB sector";
    ASSERT_TRUE(controller.Write(BANK2_REGS + CR, PSIZE | PG) && Words(controller, BANK2, 8));
    EXPECT_EQ(controller.BusyNanos(), int64_t{family.nPageEraseMicros} * 1000 + family.nProgramNanos);
    ASSERT_TRUE(controller.Write(BANK2_REGS + CR, PSIZE | BER | START));
    EXPECT_EQ(controller.BusyNanos(), int64_t{family.nPageEraseMicros} * 1000 + family.nProgramNanos + 8000000000)
        << "a MiB bank";
    EXPECT_TRUE(controller.IsStatus(0x10) && controller.IsStatus(0x110));
}
}
