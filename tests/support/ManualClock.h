// A worker clock that stands still until the test moves it on: grace times
// and pauses end exactly when the test says, whatever the machine's load.
#pragma once

#include "job/WorkerClock.h"

#include <condition_variable>
#include <mutex>

class CManualClock : public CWorkerClock
{
public:
    CTime Now() override;
    bool WaitUntil(CTime tDeadline, const std::function<bool()>& bDone) override;
    void Wake() override;

    // Moves the time on; every wait whose deadline it reaches goes on.
    void Advance(CTime duration);
    // Until nCount waits are in progress (false after a generous real-time limit).
    // A wait whose condition holds on entry ends under the lock it began in,
    // so it is never counted here: a waiter counted is parked.
    bool AwaitWaiters(int nCount);
    int Waiters();
    // Every wait begun so far, ended or not: a loop that must never wait on
    // the clock shows it here once it is known to have gone round.
    int WaitsBegun();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    CTime m_now{0};
    int m_nWaiters = 0;
    int m_nWaitsBegun = 0;
};
