// An auto-reset event: one Set releases one wait (the current or the next).
#pragma once

#include <condition_variable>
#include <mutex>

class CAutoResetEvent
{
public:
    void Set();
    void Wait();
    // Takes the signal if there is one, without waiting.
    bool TryWait();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bSignalled = false;
};
