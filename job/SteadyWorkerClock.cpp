#include "job/SteadyWorkerClock.h"

CWorkerClock::CTime CSteadyWorkerClock::Now()
{
    return std::chrono::duration_cast<CTime>(std::chrono::steady_clock::now().time_since_epoch());
}

bool CSteadyWorkerClock::WaitUntil(CTime tDeadline, const std::function<bool()>& bDone)
{
    const std::chrono::steady_clock::time_point deadline(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(tDeadline));
    std::unique_lock lock(m_mutex);
    // Checked under the lock, and Wake takes it: a change made just before
    // a Wake is never missed.
    return m_cv.wait_until(lock, deadline, bDone);
}

void CSteadyWorkerClock::Wake()
{
    {
        std::lock_guard lock(m_mutex);
    }
    m_cv.notify_all();
}
