#include "ui/UiCallQueue.h"

#include <utility>

void CUiCallQueue::Open(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
    m_bOpen = true;
}

void CUiCallQueue::Close()
{
    std::deque<Call> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = false;
        m_wake = nullptr;
        dropped.swap(m_calls);
    }
    // The dropped calls are destroyed outside the lock.
}

bool CUiCallQueue::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_bOpen;
}

bool CUiCallQueue::Post(Call call)
{
    std::lock_guard lock(m_mutex);
    if (!m_bOpen)
        return false;
    bool bWasEmpty = m_calls.empty();
    m_calls.push_back(std::move(call));
    if (bWasEmpty && m_wake)
        m_wake();
    return true;
}

void CUiCallQueue::Drain()
{
    for (;;) {
        std::deque<Call> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_calls);
        }
        if (batch.empty())
            return;
        for (Call& call : batch)
            call();
    }
}
