// The download job as the console runs it: the same job, plus a wake-up
// when a run has ended so that the main thread waits without spinning.
#pragma once

#include "job/DownloadJob.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class CConsoleJob : public CDownloadJob
{
public:
    // The worker must be gone before the members it signals.
    ~CConsoleJob() override { Stop(); }

    // Triggers a run; false when the worker would not take it.
    bool Request(CDownloadRequest request);
    // true once the requested run has ended; waits at most timeout for it.
    bool WaitForEnd(std::chrono::milliseconds timeout);
    // The run ended by an exception rather than by returning.
    bool Faulted() const { return m_bJobFault.load() != 0; }

protected:
    void OnJobDone() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEnded = false;
};
