#include "sim/SimClock.h"

#include <sys/prctl.h>
#include <time.h>

int64_t MonotonicNanos()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void SleepUntil(int64_t nNanos)
{
    timespec when{static_cast<time_t>(nNanos / 1000000000), static_cast<long>(nNanos % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
}

void UsePreciseTimers()
{
    // The default slack of 50 us would make every answer byte late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
