// One worker thread that runs DoJob once per accepted Trigger, one job at a
// time, with a busy flag the owner reads and an orderly Stop.
//
// Stop gives a running job 101 steps of 50 ms (5050 ms by the worker's
// clock, which tests replace with one of their own). A thread cannot be killed
// safely, so when the grace time runs out Stop raises the abort: OnAbort lets
// the derived class wake its blocking points, every Pause and every check of
// ThrowIfAborted ends the job with CJobAborted, and Stop joins the thread. A
// job body must block only in abortable ways.
#pragma once

#include "job/AutoResetEvent.h"
#include "job/SteadyWorkerClock.h"

#include <atomic>
#include <cstdint>
#include <thread>

// Thrown at a blocking point of a job once the abort has been raised.
struct CJobAborted
{
};

class CWorkerThread
{
public:
    CWorkerThread();
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    int Start();
    int Trigger();
    int Stop();
    // Raises the abort now, without the grace time and without OnAbort: the
    // job ends at its next blocking point (a link read or write under way
    // finishes first). Stop then joins it at once. Until the next Start.
    void RequestAbort();
    // The clock of the grace time and the pauses; set before Start.
    void UseClock(CWorkerClock& clock) { m_pClock = &clock; }

    std::atomic<int> m_bBusy{0};

protected:
    virtual void OnStart() {}
    virtual void OnJobDone() {}
    virtual void ThreadLoop();
    // On the worker, each time it is about to wait for its next signal.
    virtual void OnIdle() {}
    virtual void DoJob() {}
    // Called on the stopping thread when the grace time has run out.
    virtual void OnAbort() {}

    bool IsAborted() const { return m_bAbort.load(); }
    void ThrowIfAborted() const;
    // Waits nMillis ms; throws CJobAborted as soon as the abort is raised.
    void Pause(uint32_t nMillis);
    CWorkerClock& Clock() const { return *m_pClock; }

    std::thread m_hThread;
    CAutoResetEvent m_hEvent;
    std::atomic<int> m_bRunning{0};
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bJobFault{0};

private:
    static void ThreadEntry(CWorkerThread* pThis);
    // Wakes the loop for a job or the stop.
    void Signal();
    void RunJob();
    // The grace time has run out: every blocking point of the job gives way.
    void RaiseAbort();

    std::atomic<bool> m_bAbort{false};
    CSteadyWorkerClock m_steadyClock;
    CWorkerClock* m_pClock = &m_steadyClock;
};
