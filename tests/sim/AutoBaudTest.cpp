// The bootloader's automatic rate: which host rates each oscillator locks
// onto, and what a host the chip cannot follow gets.
#include "ChipHarness.h"

#include "sim/AutoBaud.h"
#include "sim/ChipFamily.h"
#include "sim/TimedChip.h"

#include <gtest/gtest.h>

namespace
{
struct CRateCase
{
    const char* pszFamily;
    uint32_t nHostBaud;
    uint32_t nChipBaud;     // clock / round(clock / host), the divider at least 16
    bool bLocks;            // within 2.5 %
};

// The figures beside each case: the divider and the deviation.
const CRateCase g_rates[] = {
    {"f1", 115200, 115942, true},       // 69, +0.64 %
    {"f1", 230400, 228571, true},       // 35, -0.79 %
    {"f1", 460800, 470588, true},       // 17, +2.12 %: the rounding alone
    {"f1", 500000, 500000, true},       // 16, exact
    {"f1", 576000, 500000, false},      // 14 is below 16: 16, -13 %
    {"f1", 921600, 500000, false},
    {"f4", 921600, 941176, true},       // 17, +2.12 %
    {"f4", 1000000, 1000000, true},     // 16
    {"f4", 1500000, 1000000, false},
    {"f4", 576000, 571428, true},       // 28, -0.79 %
    {"h7", 921600, 927536, true},       // 69, +0.64 %
    {"h7", 2000000, 2000000, true},     // 32
    {"h7", 3500000, 3555555, true},     // 18, +1.59 %
    {"h7", 4000000, 4000000, true},     // 16
    {"f1", 9600, 9603, true},          // 833, +0.04 %
};

TEST(AutoBaud, EachOscillatorLocksWithinTwoAndAHalfPercent)
{
    for (const CRateCase& c : g_rates) {
        SCOPED_TRACE(std::string(c.pszFamily) + " at " + std::to_string(c.nHostBaud));
        const CAutoBaud autoBaud(FindChipFamily(c.pszFamily)->nBootClockHz);
        EXPECT_EQ(autoBaud.ChipRate(c.nHostBaud), c.nChipBaud);
        EXPECT_EQ(autoBaud.Locks(c.nHostBaud), c.bLocks);
    }
}

struct CLine
{
    explicit CLine(const char* pszFamily) : chip(Config(pszFamily), {}), timed(chip, CTimingConfig{false, 115200}) {}
    static CChipConfig Config(const char* pszFamily)
    {
        CChipConfig config;
        config.pFamily = FindChipFamily(pszFamily);
        return config;
    }
    Bytes Send(const Bytes& bytes)
    {
        timed.Receive(bytes.data(), bytes.size(), 0);
        Bytes out;
        timed.TakeDue(INT64_MAX, out);
        return out;
    }
    CBootloader chip;
    CTimedChip timed;
};

// Too fast for the F1's 8 MHz: the sync gets a garbled byte, and so does
// everything after it, even at a rate it would have locked onto, until the
// chip is reset; then 115200 works.
TEST(AutoBaud, ARateTheChipCannotFollowIsGarbledUntilItsNextReset)
{
    CLine line("f1");
    line.timed.SetHostBaud(921600);
    const Bytes garbled = line.Send({0x7F});
    ASSERT_EQ(garbled.size(), 1u);
    EXPECT_NE(garbled[0], 0x79);
    EXPECT_NE(garbled[0], 0x1F);
    line.timed.SetHostBaud(115200);
    for (const Bytes& frame : {Bytes{0x7F}, Command(BL_GET_ID)})
        for (uint8_t nByte : line.Send(frame))
            EXPECT_TRUE(nByte != 0x79 && nByte != 0x1F) << "no ACK, no NACK";
    EXPECT_EQ(line.timed.AutoBaud().Locked(), 500000u);

    line.timed.ExternalReset(0);
    EXPECT_EQ(line.Send({0x7F}), (Bytes{0x79}));
    EXPECT_EQ(line.timed.AutoBaud().Locked(), 115942u);
    EXPECT_EQ(line.Send(Command(BL_GET_ID)), (Bytes{0x79, 0x01, 0x04, 0x10, 0x79}));
}

// The line's pace follows the host's rate.
TEST(AutoBaud, TheLineTimeOfEachByteIsAtTheRateItWentAt)
{
    CLine line("f4");
    line.timed.SetHostBaud(1000000);
    EXPECT_EQ(line.Send({0x7F}), (Bytes{0x79}));
    EXPECT_EQ(line.timed.LineNanos(), 2 * 11000);
}
}
