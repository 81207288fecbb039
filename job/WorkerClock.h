// The time a worker waits by: the stop's grace time, the pauses of a job and
// the period. The worker owns a steady clock; tests give it one they move on
// by hand, so nothing waits out seconds to see a grace time end.
#pragma once

#include <chrono>
#include <functional>

class CWorkerClock
{
public:
    // Time since an arbitrary start, as fine as the steady clock's.
    using CTime = std::chrono::nanoseconds;

    virtual ~CWorkerClock() = default;

    virtual CTime Now() = 0;
    // Blocks until Now() reaches tDeadline or bDone() holds, whichever is
    // first; bDone is checked on entry and after every Wake. Returns the last
    // answer of bDone, which may therefore consume what it checks.
    virtual bool WaitUntil(CTime tDeadline, const std::function<bool()>& bDone) = 0;
    // Call after changing what a waiter's bDone reads: every waiter checks again.
    virtual void Wake() = 0;
};
