#include "job/Stopwatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// A clock the test sets by hand.
struct CHandClock
{
    std::shared_ptr<CCalendarTime> pNow = std::make_shared<CCalendarTime>(CCalendarTime{0, 0});

    void Set(int64_t nSeconds, uint16_t nMillis) const { *pNow = {nSeconds, nMillis}; }
    CalendarClock Clock() const
    {
        return [pNow = pNow] { return *pNow; };
    }
};

struct CReading
{
    int64_t nStartSeconds;
    uint16_t nStartMillis;
    int64_t nNowSeconds;
    uint16_t nNowMillis;
    double dSeconds;
    uint32_t nMillis;
};

void PrintTo(const CReading& r, std::ostream* pOut)
{
    char szText[80];
    std::snprintf(szText, sizeof szText, "%lld.%03u to %lld.%03u", static_cast<long long>(r.nStartSeconds),
                  unsigned{r.nStartMillis}, static_cast<long long>(r.nNowSeconds), unsigned{r.nNowMillis});
    *pOut << szText;
}

class StopwatchReading : public testing::TestWithParam<CReading>
{
};

TEST_P(StopwatchReading, CountsSecondBoundariesAndExactMilliseconds)
{
    const CReading& r = GetParam();
    CHandClock hand;
    hand.Set(r.nStartSeconds, r.nStartMillis);
    CStopwatch stopwatch(hand.Clock());
    hand.Set(r.nNowSeconds, r.nNowMillis);

    EXPECT_EQ(stopwatch.ElapsedSeconds(), r.dSeconds);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), r.nMillis);
    // Reading changes nothing.
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), r.nMillis);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, StopwatchReading,
                         testing::Values(CReading{10, 900, 11, 100, 1.0, 200},
                                         CReading{10, 100, 10, 900, 0.0, 800},
                                         CReading{10, 250, 11, 100, 1.0, 850},
                                         CReading{10, 250, 12, 100, 2.0, 1850},
                                         CReading{10, 0, 10, 600, 0.0, 600},
                                         CReading{10, 0, 10, 0, 0.0, 0},
                                         CReading{1700000000, 999, 1700003600, 0, 3600.0, 3599001}));

// The calendar clock was set back while measuring.
INSTANTIATE_TEST_SUITE_P(BackwardsClock, StopwatchReading,
                         testing::Values(CReading{10, 500, 10, 400, 0.0, 0},
                                         CReading{10, 0, 9, 999, 0.0, 0},
                                         CReading{1700000000, 0, 0, 0, 0.0, 0}));

TEST(Stopwatch, ResetMovesTheStartAndANeverResetStopwatchMeasuresFromConstruction)
{
    CHandClock hand;
    hand.Set(100, 0);
    CStopwatch stopwatch(hand.Clock());
    hand.Set(105, 250);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 5250u);

    stopwatch.Reset();
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 0u);
    EXPECT_EQ(stopwatch.ElapsedSeconds(), 0.0);
    hand.Set(106, 0);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 750u);
    EXPECT_EQ(stopwatch.ElapsedSeconds(), 1.0);
}

TEST(Stopwatch, TheSystemClockGivesAFewMillisecondsRightAfterReset)
{
    CStopwatch stopwatch;
    stopwatch.Reset();
    EXPECT_LT(stopwatch.ElapsedMilliseconds(), 1000u);
    EXPECT_LE(stopwatch.ElapsedSeconds(), 1.0);

    const CCalendarTime now = SystemCalendarTime();
    EXPECT_LT(now.nMillis, 1000);
    EXPECT_GT(now.nSeconds, 1600000000);
}

} // namespace
