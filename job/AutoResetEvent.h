// An auto-reset event: one Set releases one wait (the current or the next).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CAutoResetEvent
{
public:
    void Set();
    void Wait();
    // false when the time ran out without a signal.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bSignalled = false;
};
