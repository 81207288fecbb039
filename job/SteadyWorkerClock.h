// The worker's clock on the system's monotonic time.
#pragma once

#include "job/WorkerClock.h"

#include <condition_variable>
#include <mutex>

class CSteadyWorkerClock : public CWorkerClock
{
public:
    CTime Now() override;
    bool WaitUntil(CTime tDeadline, const std::function<bool()>& bDone) override;
    void Wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};
