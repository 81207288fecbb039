// The monotonic clock in nanoseconds, and sleeping to an instant on it.
#pragma once

#include <cstdint>

int64_t MonotonicNanos();
// Sleeps until nNanos on the monotonic clock (returns early on a signal).
void SleepUntil(int64_t nNanos);
// Asks the kernel to wake this thread without the usual timer slack.
void UsePreciseTimers();
