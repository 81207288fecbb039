#include "job/WorkerThread.h"

#include <chrono>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

constexpr auto STOP_GRACE = 101 * std::chrono::milliseconds(50);

// The highest priority of the normal range, when the system lets us have it.
void RaiseOwnPriority()
{
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
#else
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -2);
#endif
}

} // namespace

CWorkerThread::CWorkerThread() = default;

CWorkerThread::~CWorkerThread()
{
    Stop();
}

int CWorkerThread::Start()
{
    if (m_bRunning)
        return 0;
    m_bStop = 0;
    m_bAbort = false;
    // Set before the thread exists, so the loop never sees it clear.
    m_bRunning = 1;
    try {
        m_hThread = std::thread(ThreadEntry, this);
    } catch (const std::system_error&) {
        m_bRunning = 0;
        return 0;
    }
    OnStart();
    return 1;
}

int CWorkerThread::Trigger()
{
    if (m_bBusy.exchange(1))
        return 0;
    Signal();
    return 1;
}

int CWorkerThread::Stop()
{
    if (!m_bRunning) {
        if (m_hThread.joinable())
            m_hThread.join();
        return 1;
    }
    m_bStop = 1;
    Signal();

    const bool bEnded = m_pClock->WaitUntil(m_pClock->Now() + STOP_GRACE, [this] { return m_bRunning == 0; });
    if (!bEnded)
        RaiseAbort();
    // Ended by itself, or ending now that every blocking point gives way.
    m_hThread.join();
    m_bRunning = 0;
    return 1;
}

void CWorkerThread::ThreadLoop()
{
    for (;;) {
        OnIdle();
        m_hEvent.Wait();
        if (m_bStop)
            break;
        RunJob();
        m_bBusy = 0;
        OnJobDone();
    }
    m_bBusy = 0;
    m_bRunning = 0;
    m_pClock->Wake();
}

void CWorkerThread::Signal()
{
    m_hEvent.Set();
    m_pClock->Wake();
}

void CWorkerThread::RunJob()
{
    m_bJobFault = 0;
    try {
        DoJob();
    } catch (...) {
        m_bJobFault = 1;
    }
}

void CWorkerThread::RequestAbort()
{
    m_bAbort = true;
    m_pClock->Wake();
}

void CWorkerThread::RaiseAbort()
{
    m_bAbort = true;
    m_pClock->Wake();
    OnAbort();
}

void CWorkerThread::ThrowIfAborted() const
{
    if (m_bAbort)
        throw CJobAborted{};
}

void CWorkerThread::Pause(uint32_t nMillis)
{
    m_pClock->WaitUntil(m_pClock->Now() + std::chrono::milliseconds(nMillis), [this] { return m_bAbort.load(); });
    ThrowIfAborted();
}

void CWorkerThread::ThreadEntry(CWorkerThread* pThis)
{
    if (!pThis)
        return;
    RaiseOwnPriority();
    pThis->ThreadLoop();
}
