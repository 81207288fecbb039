// The queue that carries a worker's window writes to the window's thread.
#include "ui/UiCallQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(UiCallQueueTest, CallsFromAnotherThreadRunInTheOrderMade)
{
    CUiCallQueue queue;
    std::atomic<int> nWakes{0};
    queue.Open([&] { ++nWakes; });
    std::vector<int> ran;
    constexpr int CALLS = 20000;
    std::thread worker([&] {
        for (int i = 0; i < CALLS; ++i)
            queue.Post([&ran, i] { ran.push_back(i); });
    });
    // The window's thread drains while the worker is still posting.
    while (ran.size() < CALLS) {
        queue.Drain();
        std::this_thread::yield();
    }
    worker.join();
    ASSERT_EQ(ran.size(), static_cast<size_t>(CALLS));
    for (int i = 0; i < CALLS; ++i)
        ASSERT_EQ(ran[i], i);
    EXPECT_GE(nWakes, 1);
    EXPECT_LE(nWakes, CALLS);
}

TEST(UiCallQueueTest, WakesOncePerBatchNotPerCall)
{
    CUiCallQueue queue;
    int nWakes = 0;
    queue.Open([&] { ++nWakes; });
    int nRan = 0;
    for (int i = 0; i < 5; ++i)
        queue.Post([&] { ++nRan; });
    EXPECT_EQ(nWakes, 1);
    queue.Drain();
    EXPECT_EQ(nRan, 5);
    queue.Post([&] { ++nRan; });
    EXPECT_EQ(nWakes, 2);
}

TEST(UiCallQueueTest, NothingRunsOnceClosedAndPendingCallsAreDropped)
{
    CUiCallQueue queue;
    int nRan = 0;
    EXPECT_FALSE(queue.Post([&] { ++nRan; })) << "not open yet";
    queue.Open([] {});
    EXPECT_TRUE(queue.Post([&] { ++nRan; }));
    queue.Close();
    std::thread late([&] { EXPECT_FALSE(queue.Post([&] { ++nRan; })); });
    late.join();
    queue.Drain();
    EXPECT_EQ(nRan, 0);
}
