#include "job/AutoResetEvent.h"

#include <utility>

void CAutoResetEvent::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_bSignalled = true;
    }
    m_cv.notify_one();
}

void CAutoResetEvent::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_bSignalled; });
    m_bSignalled = false;
}

bool CAutoResetEvent::TryWait()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_bSignalled, false);
}
