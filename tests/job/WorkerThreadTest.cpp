#include "job/WorkerThread.h"

#include "ManualClock.h"
#include "WaitHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// The grace time Stop gives a running job, by the worker's clock.
constexpr auto GRACE = 5050ms;

// A worker whose hooks are set by each test and counted.
class CTestWorker : public CWorkerThread
{
public:
    ~CTestWorker() { Stop(); }  // before the hooks below go away

    std::function<void(CTestWorker&)> job;
    std::function<void()> jobDone;
    std::function<void()> idle;

    std::atomic<int> nStarts{0};
    std::atomic<int> nJobsBegun{0};
    std::atomic<int> nJobsEnded{0};
    std::atomic<int> nJobsDone{0};
    std::atomic<int> nIdles{0};
    std::atomic<int> nAborts{0};
    std::atomic<int> nBusyInJobDone{-1};

    int JobFault() const { return m_bJobFault; }
    // A signal the worker has not taken yet (taking it here, from the test).
    bool SignalPending() { return m_hEvent.TryWait(); }
    int Running() const { return m_bRunning; }
    int StopRequested() const { return m_bStop; }
    using CWorkerThread::Pause;

protected:
    void OnStart() override { ++nStarts; }
    void DoJob() override
    {
        ++nJobsBegun;
        if (job)
            job(*this);
        ++nJobsEnded;
    }
    void OnJobDone() override
    {
        nBusyInJobDone = m_bBusy.load();
        ++nJobsDone;
        if (jobDone)
            jobDone();
    }
    void OnIdle() override
    {
        ++nIdles;
        if (idle)
            idle();
    }
    void OnAbort() override { ++nAborts; }
};

// A worker on a clock that moves only when the test says.
class CWorkerOnManualClock : public testing::Test
{
protected:
    CWorkerOnManualClock() { m_worker.UseClock(m_clock); }

    // Stop on a thread of its own, so the test can move the clock meanwhile.
    std::future<int> StopInBackground()
    {
        return std::async(std::launch::async, [this] { return m_worker.Stop(); });
    }
    static bool Returned(std::future<int>& stop, std::chrono::milliseconds wait = 0ms)
    {
        return stop.wait_for(wait) == std::future_status::ready;
    }

    CManualClock m_clock;
    CTestWorker m_worker;
};

// The worker is held on its way back to its wait: a refused trigger that had
// left a signal would be found there, before the worker could take it.
TEST(WorkerThread, SecondTriggerWhileBusyIsRefusedAndLeavesNoSignal)
{
    CGate release;
    CGate backToIdle;
    CGate resume;
    CTestWorker worker;
    worker.job = [&](CTestWorker&) { release.Wait(); };
    worker.idle = [&] {
        if (worker.nIdles == 2) {
            backToIdle.Open();
            resume.Wait();
        }
    };
    ASSERT_EQ(worker.Start(), 1);

    EXPECT_EQ(worker.Trigger(), 1);
    EXPECT_EQ(worker.Trigger(), 0);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsBegun == 1; }));
    EXPECT_EQ(worker.Trigger(), 0);
    release.Open();

    backToIdle.Wait();
    EXPECT_FALSE(worker.SignalPending()) << "a refused trigger left a signal";
    EXPECT_EQ(worker.nJobsBegun, 1);
    EXPECT_EQ(worker.m_bBusy, 0);
    resume.Open();
}

TEST(WorkerThread, TriggerAfterBusyClearedButBeforeJobDoneReturnsIsAcceptedAndRuns)
{
    CGate inJobDone;
    CGate release;
    CTestWorker worker;
    worker.jobDone = [&] {
        if (worker.nJobsDone == 1) {
            inJobDone.Open();
            release.Wait();
        }
    };
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(worker.Trigger(), 1);
    inJobDone.Wait();

    EXPECT_EQ(worker.nBusyInJobDone, 0);
    EXPECT_EQ(worker.Trigger(), 1);
    release.Open();

    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 2; }));
    EXPECT_EQ(worker.nJobsBegun, 2);
}

TEST_F(CWorkerOnManualClock, SecondStartIsRefusedAndTheWorkerKeepsWorking)
{
    CTestWorker& worker = m_worker;
    EXPECT_EQ(worker.Start(), 1);
    EXPECT_EQ(worker.Start(), 0);
    EXPECT_EQ(worker.nStarts, 1);

    ASSERT_EQ(worker.Trigger(), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 1; }));
    ASSERT_EQ(worker.Trigger(), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 2; }));
    // Idle, the loop waits for its signal alone, never on the clock.
    EXPECT_EQ(m_clock.WaitsBegun(), 0);
}

// The clock never moves in these two: Stop that returns took no time.
TEST_F(CWorkerOnManualClock, StopOnANeverStartedWorkerReturnsAtOnce)
{
    std::future<int> stop = StopInBackground();
    ASSERT_TRUE(Returned(stop, 10s));
    EXPECT_EQ(stop.get(), 1);
    EXPECT_EQ(m_worker.Stop(), 1);
    EXPECT_EQ(m_worker.nAborts, 0);
}

TEST_F(CWorkerOnManualClock, StopOnAWaitingWorkerEndsTheLoopWithoutAJob)
{
    ASSERT_EQ(m_worker.Start(), 1);
    std::future<int> stop = StopInBackground();
    ASSERT_TRUE(Returned(stop, 10s));
    EXPECT_EQ(stop.get(), 1);
    EXPECT_EQ(m_worker.Running(), 0);
    EXPECT_EQ(m_worker.nJobsBegun, 0);
    EXPECT_EQ(m_worker.nAborts, 0);
}

TEST_F(CWorkerOnManualClock, APauseLastsItsTimeAndStopWaitsForAJobThatEndsWithinTheGraceTime)
{
    m_worker.job = [](CTestWorker& self) { self.Pause(2000); };
    ASSERT_EQ(m_worker.Start(), 1);
    ASSERT_EQ(m_worker.Trigger(), 1);
    ASSERT_TRUE(m_clock.AwaitWaiters(1));       // the job's pause

    std::future<int> stop = StopInBackground();
    ASSERT_TRUE(m_clock.AwaitWaiters(2));       // and the stop's grace time
    m_clock.Advance(1999ms);
    ASSERT_TRUE(m_clock.AwaitWaiters(2));
    EXPECT_EQ(m_worker.nJobsEnded, 0) << "the pause ended early";
    EXPECT_FALSE(Returned(stop));

    m_clock.Advance(1ms);
    ASSERT_TRUE(Returned(stop, 10s));
    EXPECT_EQ(stop.get(), 1);
    EXPECT_EQ(m_worker.nJobsEnded, 1);
    EXPECT_EQ(m_worker.nJobsBegun, 1);
    EXPECT_EQ(m_worker.JobFault(), 0);
    EXPECT_EQ(m_worker.nAborts, 0);
    EXPECT_EQ(m_worker.m_bBusy, 0);
}

// A stop asked at once: the job's pause gives way and Stop joins with the
// clock never moving (no grace time), and the link is not woken (no OnAbort).
TEST_F(CWorkerOnManualClock, AnAbortRequestedEndsTheJobAtItsNextBlockingPointWithoutTheGraceTime)
{
    m_worker.job = [](CTestWorker& self) { self.Pause(60000); };
    ASSERT_EQ(m_worker.Start(), 1);
    ASSERT_EQ(m_worker.Trigger(), 1);
    ASSERT_TRUE(m_clock.AwaitWaiters(1));

    m_worker.RequestAbort();
    ASSERT_TRUE(WaitUntil([&] { return m_worker.nJobsDone == 1; }));
    EXPECT_EQ(m_worker.JobFault(), 1) << "ended by the abort";
    EXPECT_EQ(m_worker.nJobsEnded, 0);
    std::future<int> stop = StopInBackground();
    ASSERT_TRUE(Returned(stop, 10s));
    EXPECT_EQ(stop.get(), 1);
    EXPECT_EQ(m_worker.nAborts, 0);
}

TEST_F(CWorkerOnManualClock, AJobThatOutlivesTheGraceTimeIsAbortedWhenItRunsOut)
{
    std::atomic<int> nTicks{0};
    m_worker.job = [&](CTestWorker& self) {
        for (;;) {
            self.Pause(10);
            ++nTicks;
        }
    };
    ASSERT_EQ(m_worker.Start(), 1);
    ASSERT_EQ(m_worker.Trigger(), 1);
    ASSERT_TRUE(m_clock.AwaitWaiters(1));

    std::future<int> stop = StopInBackground();
    ASSERT_TRUE(m_clock.AwaitWaiters(2));
    m_clock.Advance(GRACE - 1ms);
    ASSERT_TRUE(WaitUntil([&] { return nTicks > 0; }));
    ASSERT_TRUE(m_clock.AwaitWaiters(2));       // the job paused again, the stop still waits
    EXPECT_EQ(m_worker.nAborts, 0);
    EXPECT_FALSE(Returned(stop));

    m_clock.Advance(1ms);
    ASSERT_TRUE(Returned(stop, 10s));
    EXPECT_EQ(stop.get(), 1);
    EXPECT_EQ(m_worker.nAborts, 1);
    EXPECT_EQ(m_worker.JobFault(), 1);
    EXPECT_EQ(m_worker.nJobsEnded, 0);
    EXPECT_EQ(m_worker.Running(), 0);
    EXPECT_EQ(m_worker.m_bBusy, 0);
    EXPECT_EQ(m_clock.Waiters(), 0) << "nothing of the job is left waiting";
}

TEST(WorkerThread, AJobThatThrowsSetsTheFaultAndTheWorkerGoesOn)
{
    CTestWorker worker;
    worker.job = [](CTestWorker& self) {
        if (self.nJobsBegun == 1)
            throw std::runtime_error("broken job");
    };
    ASSERT_EQ(worker.Start(), 1);

    ASSERT_EQ(worker.Trigger(), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 1; }));
    EXPECT_EQ(worker.JobFault(), 1);
    EXPECT_EQ(worker.nBusyInJobDone, 0);
    EXPECT_EQ(worker.nJobsEnded, 0);

    ASSERT_EQ(worker.Trigger(), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 2; }));
    EXPECT_EQ(worker.JobFault(), 0);
    EXPECT_EQ(worker.nJobsEnded, 1);
}

TEST(WorkerThread, ATriggerAcceptedJustBeforeStopDoesNotRun)
{
    CGate inJobDone;
    CGate release;
    CTestWorker worker;
    worker.jobDone = [&] {
        inJobDone.Open();
        release.Wait();
    };
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_EQ(worker.Trigger(), 1);
    inJobDone.Wait();

    // The loop is held after the first job, so the second cannot begin yet.
    ASSERT_EQ(worker.Trigger(), 1);
    std::thread stopper([&] { worker.Stop(); });
    ASSERT_TRUE(WaitUntil([&] { return worker.StopRequested() != 0; }));
    release.Open();
    stopper.join();

    EXPECT_EQ(worker.nJobsBegun, 1);
    EXPECT_EQ(worker.m_bBusy, 0);
    EXPECT_EQ(worker.Running(), 0);
}

} // namespace
