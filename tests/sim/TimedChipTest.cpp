// The line model: when answers may leave, and which bytes a busy chip loses.
#include "ChipHarness.h"

#include "sim/TimedChip.h"

#include <gtest/gtest.h>

namespace
{
constexpr int64_t BYTE = 11 * 1000000000LL / 115200;   // one byte on the line at 115200 baud
constexpr int64_t T0 = 1000000000;

struct CLine
{
    explicit CLine(CChipConfig config = {}, bool bTiming = true, CFaultPlan faults = {})
        : chip(config, std::move(faults)), timed(chip, CTimingConfig{bTiming, 115200})
    {
    }

    void Host(const Bytes& bytes, int64_t nAt) { timed.Receive(bytes.data(), bytes.size(), nAt); }
    // Every answer byte with the moment it is due.
    std::vector<std::pair<int64_t, uint8_t>> Answers()
    {
        std::vector<std::pair<int64_t, uint8_t>> answers;
        while (std::optional<int64_t> due = timed.NextDue()) {
            Bytes out;
            timed.TakeDue(*due, out);
            for (uint8_t n : out)
                answers.emplace_back(*due, n);
        }
        return answers;
    }
    // When the last answer byte is due (after taking them all).
    int64_t LastDue()
    {
        auto answers = Answers();
        return answers.empty() ? -1 : answers.back().first;
    }

    CBootloader chip;
    CTimedChip timed;
};

TEST(TimedChip, NoAnswerBeforeTheFrameHasArrived)
{
    CLine line;
    line.Host({0x7F}, T0);
    EXPECT_EQ(line.LastDue(), T0 + 2 * BYTE) << "7F on the line, then 79 on the line";
    line.Host(Command(BL_GET_ID), T0 + 10 * BYTE);
    auto answers = line.Answers();
    ASSERT_EQ(answers.size(), 5u);
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].first, T0 + (12 + 1 + static_cast<int64_t>(i)) * BYTE) << "paced at the line rate, byte " << i;
}

TEST(TimedChip, AFrameWrittenAtOnceStillArrivesAtLineRate)
{
    CLine line;
    line.Host({0x7F}, T0);
    line.Answers();
    Bytes write = Concat({Command(BL_WRITE)});
    line.Host(write, T0 + 100 * BYTE);
    EXPECT_EQ(line.LastDue(), T0 + 103 * BYTE);
    Bytes block = DataBlock(Bytes(256, 0x5A));
    line.Host(Address(0x08000000), T0 + 200 * BYTE);
    line.Answers();
    line.Host(block, T0 + 300 * BYTE);
    // 258 bytes on the line, 128 half words programmed, then the ACK.
    EXPECT_EQ(line.LastDue(), T0 + (300 + 258 + 1) * BYTE + 128 * 52500);
}

TEST(TimedChip, BytesSentAheadOfTheAckAreLost)
{
    CLine line;
    line.Host({0x7F}, T0);
    line.Answers();
    // Command and address in one write: the address arrives while the ACK goes out.
    line.Host(Concat({Command(BL_WRITE), Address(0x08000000)}), T0 + 10 * BYTE);
    EXPECT_EQ(line.timed.Lost(), 1u) << "the first address byte overlaps the ACK";
    auto answers = line.Answers();
    ASSERT_EQ(answers.size(), 1u) << "only the command's ACK: the address is broken";
    EXPECT_EQ(answers[0].second, BL_ACK);
}

TEST(TimedChip, AHostThatWaitsForEachAckIsNeverLost)
{
    CLine line;
    int64_t t = T0;
    auto exchange = [&](const Bytes& bytes) {
        line.Host(bytes, t);
        auto answers = line.Answers();
        t = answers.empty() ? t : answers.back().first;     // the host answers at once
        return answers.size();
    };
    exchange({0x7F});
    exchange(Command(BL_ERASE));
    exchange({0xFF, 0x00});
    exchange(Command(BL_WRITE));
    exchange(Address(0x08000000));
    exchange(DataBlock(Bytes(256, 0)));
    exchange(Command(BL_READOUT_PROTECT));
    EXPECT_EQ(line.timed.Lost(), 0u);
    EXPECT_EQ(line.chip.Stats().nNacks, 0u);
    EXPECT_TRUE(line.chip.IsProtected());
}

TEST(TimedChip, TheChipIsDeafWhileErasingAndAfterAReset)
{
    CLine line;
    line.Host({0x7F}, T0);
    line.Answers();
    line.Host(Command(BL_ERASE), T0 + 10 * BYTE);
    line.Answers();
    line.Host({0xFF, 0x00}, T0 + 20 * BYTE);
    line.Host({0x7F}, T0 + 20 * BYTE + 10000000);     // 10 ms into the 40 ms erase
    EXPECT_EQ(line.timed.Lost(), 1u);
    int64_t nErased = line.LastDue();
    EXPECT_EQ(nErased, T0 + 23 * BYTE + 40000000);

    line.Host(Command(BL_READOUT_PROTECT), nErased);
    int64_t nSecondAck = line.LastDue();
    line.Host({0x7F}, nSecondAck + 10000000);        // during the 30 ms reset
    EXPECT_EQ(line.Answers().size(), 0u);
    line.Host({0x7F}, nSecondAck + 31000000);
    EXPECT_EQ(line.Answers().size(), 1u);
}

TEST(TimedChip, WithoutTimingAnswersAreDueAtOnceButAFaultsDelayHolds)
{
    CLine line(CChipConfig{}, false, Faults({"late-erase:600"}));
    line.Host({0x7F}, T0);
    EXPECT_EQ(line.LastDue(), T0);
    line.Host(Concat({Command(BL_WRITE), Address(0x08000000), DataBlock({1, 2})}), T0);
    EXPECT_EQ(line.Answers().size(), 3u) << "no line time, no programming time";
    line.Host(Concat({Command(BL_ERASE), {0xFF, 0x00}}), T0);
    auto answers = line.Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].first, T0 + 600000000);
    line.Host({0x7F}, T0 + 1000);
    EXPECT_EQ(line.timed.Lost(), 1u) << "busy erasing";
}

TEST(TimedChip, ADeadChipHearsEverythingAndSaysNothing)
{
    CLine line(CChipConfig{}, true, Faults({"dead"}));
    line.Host({0x7F, 0x7F}, T0);
    EXPECT_EQ(line.Answers().size(), 0u);
    EXPECT_EQ(line.timed.Received(), 2u);
}
}

namespace
{
// The byte a host waits for ends a burst: a gap in the chip's sending (its
// work between two ACKs) ends one, a byte after a byte does not.
TEST(TimedChip, ABurstEndsAtTheFirstGapInTheAnswer)
{
    struct CCase
    {
        const char* pszWhat;
        uint8_t nCommand;
        size_t nFirstBurst;    // answer bytes up to the first gap
    };
    for (const CCase& c : {CCase{"Get: ACK, 13 bytes, ACK", BL_GET, 15},
                           CCase{"Readout Unprotect: ACK, the erase, ACK", BL_READOUT_UNPROTECT, 1}}) {
        SCOPED_TRACE(c.pszWhat);
        CLine line;
        line.Host({0x7F}, T0);
        int64_t nAck = line.LastDue();
        EXPECT_FALSE(line.timed.BurstEndDue()) << "nothing waiting";
        line.Host(Command(c.nCommand), nAck);
        const std::optional<int64_t> end = line.timed.BurstEndDue();
        auto answers = line.Answers();
        ASSERT_GE(answers.size(), c.nFirstBurst);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, answers[c.nFirstBurst - 1].first);
    }
}

TEST(TimedChip, IdleLineTimeIsTheHostsTurnaround)
{
    CLine line;
    line.Host({0x7F}, T0);
    int64_t nAck = line.LastDue();
    line.Host(Command(BL_GET), nAck + 1000000);    // the host thinks for 1 ms
    EXPECT_FALSE(line.timed.NextEndsBurst()) << "Get answers 15 bytes in one burst";
    int64_t nGet = line.LastDue();
    line.Host(Command(BL_GET_ID), nGet + 250000);
    EXPECT_EQ(line.timed.IdleNanos(), 1250000);
}
}
