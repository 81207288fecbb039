#include "ManualClock.h"

CWorkerClock::CTime CManualClock::Now()
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool CManualClock::WaitUntil(CTime tDeadline, const std::function<bool()>& bDone)
{
    std::unique_lock lock(m_mutex);
    ++m_nWaiters;
    ++m_nWaitsBegun;
    m_cv.notify_all();
    bool bResult = false;
    m_cv.wait(lock, [&] {
        bResult = bDone();
        return bResult || m_now >= tDeadline;
    });
    --m_nWaiters;
    m_cv.notify_all();
    return bResult;
}

void CManualClock::Wake()
{
    {
        std::lock_guard lock(m_mutex);
    }
    m_cv.notify_all();
}

void CManualClock::Advance(CTime duration)
{
    {
        std::lock_guard lock(m_mutex);
        m_now += duration;
    }
    m_cv.notify_all();
}

bool CManualClock::AwaitWaiters(int nCount)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_nWaiters >= nCount; });
}

int CManualClock::Waiters()
{
    std::lock_guard lock(m_mutex);
    return m_nWaiters;
}

int CManualClock::WaitsBegun()
{
    std::lock_guard lock(m_mutex);
    return m_nWaitsBegun;
}
