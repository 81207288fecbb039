#include "cli/ConsoleJob.h"

bool CConsoleJob::Request(CDownloadRequest request)
{
    {
        std::lock_guard lock(m_mutex);
        m_bEnded = false;
    }
    return RequestDownload(std::move(request)) != 0;
}

bool CConsoleJob::WaitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return m_bEnded; });
}

void CConsoleJob::OnJobDone()
{
    CDownloadJob::OnJobDone();
    // Notified under the lock: the waiter may destroy the job as soon as it wakes.
    std::lock_guard lock(m_mutex);
    m_bEnded = true;
    m_cv.notify_all();
}
