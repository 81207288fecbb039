// Window writes made on another thread, kept in the order made until the
// window's thread runs them. Posting never waits for the window's thread, so
// a worker can never deadlock against a window thread that waits for it.
// Once closed (the window is gone) every post is dropped.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

class CUiCallQueue
{
public:
    using Call = std::function<void()>;

    // wake is called, under the queue's lock, whenever a post finds the queue
    // empty: it must only signal the window's thread, never wait for it.
    void Open(std::function<void()> wake);
    void Close();
    bool IsOpen() const;

    // Any thread. false when the call was dropped because the queue is closed.
    bool Post(Call call);
    // Window's thread: runs every pending call, oldest first.
    void Drain();

private:
    mutable std::mutex m_mutex;
    std::deque<Call> m_calls;
    std::function<void()> m_wake;
    bool m_bOpen = false;
};
