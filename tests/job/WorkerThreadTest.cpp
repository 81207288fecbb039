#include "job/WorkerThread.h"

#include "WaitHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A worker whose hooks are set by each test and counted.
class CTestWorker : public CWorkerThread
{
public:
    ~CTestWorker() { Stop(); }  // before the hooks below go away

    std::function<void(CTestWorker&)> job;
    std::function<void()> jobDone;
    std::function<void()> period;

    std::atomic<int> nStarts{0};
    std::atomic<int> nJobsBegun{0};
    std::atomic<int> nJobsEnded{0};
    std::atomic<int> nJobsDone{0};
    std::atomic<int> nPeriods{0};
    std::atomic<int> nAborts{0};
    std::atomic<int32_t> nLastArg{-1};
    std::atomic<int> nBusyInJobDone{-1};

    int JobFault() const { return m_bJobFault; }
    int PeriodFault() const { return m_bPeriodFault; }
    int Running() const { return m_bRunning; }
    int StopRequested() const { return m_bStop; }
    using CWorkerThread::Pause;

protected:
    void OnStart() override { ++nStarts; }
    void DoJob() override
    {
        ++nJobsBegun;
        nLastArg = m_nArg.load();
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
    void OnPeriod() override
    {
        ++nPeriods;
        if (period)
            period();
    }
    void OnAbort() override { ++nAborts; }
};

TEST(WorkerThread, SecondTriggerWhileBusyIsRefusedAndTheJobReadsTheFirstArgument)
{
    CGate release;
    CTestWorker worker;
    worker.job = [&](CTestWorker&) { release.Wait(); };
    ASSERT_EQ(worker.Start(0), 1);

    EXPECT_EQ(worker.Trigger(7), 1);
    EXPECT_EQ(worker.Trigger(8), 0);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsBegun == 1; }));
    EXPECT_EQ(worker.Trigger(9), 0);
    release.Open();

    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(worker.nJobsBegun, 1);
    EXPECT_EQ(worker.nLastArg, 7);
    EXPECT_EQ(worker.m_bBusy, 0);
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
    ASSERT_EQ(worker.Start(0), 1);
    ASSERT_EQ(worker.Trigger(1), 1);
    inJobDone.Wait();

    EXPECT_EQ(worker.nBusyInJobDone, 0);
    EXPECT_EQ(worker.Trigger(2), 1);
    release.Open();

    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 2; }));
    EXPECT_EQ(worker.nJobsBegun, 2);
    EXPECT_EQ(worker.nLastArg, 2);
}

TEST(WorkerThread, SecondStartIsRefusedAndTheWorkerKeepsWorking)
{
    CTestWorker worker;
    EXPECT_EQ(worker.Start(0), 1);
    EXPECT_EQ(worker.Start(0), 0);
    EXPECT_EQ(worker.Start(100), 0);
    EXPECT_EQ(worker.nStarts, 1);

    ASSERT_EQ(worker.Trigger(3), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 1; }));
    // The refused Start(100) did not give the worker a period.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(worker.nPeriods, 0);
}

TEST(WorkerThread, StopOnANeverStartedWorkerReturnsAtOnce)
{
    CTestWorker worker;
    const auto start = Clock::now();
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(worker.nAborts, 0);
}

TEST(WorkerThread, StopOnAWaitingWorkerEndsTheLoopWithoutAJob)
{
    CTestWorker worker;
    ASSERT_EQ(worker.Start(0), 1);
    const auto start = Clock::now();
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(worker.Running(), 0);
    EXPECT_EQ(worker.nJobsBegun, 0);
    EXPECT_EQ(worker.nAborts, 0);
}

TEST(WorkerThread, StopLetsAJobWithTwoSecondsLeftFinishAndRunsNoOther)
{
    CTestWorker worker;
    worker.job = [](CTestWorker& self) { self.Pause(2000); };
    ASSERT_EQ(worker.Start(0), 1);
    ASSERT_EQ(worker.Trigger(0), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsBegun == 1; }));

    const auto start = Clock::now();
    EXPECT_EQ(worker.Stop(), 1);
    const double dSeconds = SecondsSince(start);

    EXPECT_GT(dSeconds, 1.5);
    EXPECT_LT(dSeconds, 4.0);
    EXPECT_EQ(worker.nJobsEnded, 1);
    EXPECT_EQ(worker.nJobsBegun, 1);
    EXPECT_EQ(worker.JobFault(), 0);
    EXPECT_EQ(worker.nAborts, 0);
    EXPECT_EQ(worker.m_bBusy, 0);
}

TEST(WorkerThread, AJobThatOutlivesTheGraceTimeIsAbortedAndTouchesNothingAfterStop)
{
    std::atomic<int> nTicks{0};
    CTestWorker worker;
    worker.job = [&](CTestWorker& self) {
        for (int i = 0; i < 1000; ++i) {    // 10 s, far beyond the grace time
            self.Pause(10);
            ++nTicks;
        }
    };
    ASSERT_EQ(worker.Start(0), 1);
    ASSERT_EQ(worker.Trigger(0), 1);
    ASSERT_TRUE(WaitUntil([&] { return nTicks > 0; }));

    const auto start = Clock::now();
    EXPECT_EQ(worker.Stop(), 1);
    const double dSeconds = SecondsSince(start);

    EXPECT_GT(dSeconds, 4.9);
    EXPECT_LT(dSeconds, 7.0);
    EXPECT_EQ(worker.nAborts, 1);
    EXPECT_EQ(worker.JobFault(), 1);
    EXPECT_EQ(worker.nJobsEnded, 0);
    EXPECT_EQ(worker.Running(), 0);
    EXPECT_EQ(worker.m_bBusy, 0);

    const int nTicksAtStop = nTicks;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(nTicks, nTicksAtStop);
}

TEST(WorkerThread, AJobThatThrowsSetsTheFaultAndTheWorkerGoesOn)
{
    CTestWorker worker;
    worker.job = [](CTestWorker& self) {
        if (self.nJobsBegun == 1)
            throw std::runtime_error("broken job");
    };
    ASSERT_EQ(worker.Start(0), 1);

    ASSERT_EQ(worker.Trigger(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 1; }));
    EXPECT_EQ(worker.JobFault(), 1);
    EXPECT_EQ(worker.nBusyInJobDone, 0);
    EXPECT_EQ(worker.nJobsEnded, 0);

    ASSERT_EQ(worker.Trigger(2), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 2; }));
    EXPECT_EQ(worker.JobFault(), 0);
    EXPECT_EQ(worker.nJobsEnded, 1);
}

TEST(WorkerThread, APeriodCallsOnPeriodUntilStoppedAndATriggerStillRunsAtOnce)
{
    CTestWorker worker;
    worker.period = [&] {
        if (worker.nPeriods == 1)
            throw 42;
    };
    ASSERT_EQ(worker.Start(200), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nPeriods >= 1; }, 2000ms));
    ASSERT_TRUE(WaitUntil([&] { return worker.nPeriods >= 2; }, 2000ms));
    EXPECT_EQ(worker.PeriodFault(), 0);     // cleared by the next pass

    const auto triggered = Clock::now();
    ASSERT_EQ(worker.Trigger(5), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nJobsDone == 1; }));
    EXPECT_LT(SecondsSince(triggered), 0.15);

    const auto counted = Clock::now();
    const int nBefore = worker.nPeriods;
    std::this_thread::sleep_for(1000ms);
    const int nCalls = worker.nPeriods - nBefore;
    const double dSeconds = SecondsSince(counted);
    EXPECT_GE(nCalls, 2) << "over " << dSeconds << " s";
    EXPECT_LE(nCalls, 6) << "over " << dSeconds << " s";

    const auto stopping = Clock::now();
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_LT(SecondsSince(stopping), 1.0);
    EXPECT_EQ(worker.nAborts, 0);
}

TEST(WorkerThread, APeriodThatThrowsIsRecordedAndTheWorkerGoesOn)
{
    CTestWorker worker;
    worker.period = [] { throw std::runtime_error("broken period"); };
    ASSERT_EQ(worker.Start(50), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.nPeriods >= 3; }));
    // Read the flag once the loop has ended: a pass clears it just before its call.
    worker.Stop();
    EXPECT_EQ(worker.PeriodFault(), 1);
    EXPECT_EQ(worker.m_bBusy, 0);
    EXPECT_EQ(worker.nJobsDone, 0);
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
    ASSERT_EQ(worker.Start(0), 1);
    ASSERT_EQ(worker.Trigger(1), 1);
    inJobDone.Wait();

    // The loop is held after the first job, so the second cannot begin yet.
    ASSERT_EQ(worker.Trigger(2), 1);
    std::thread stopper([&] { worker.Stop(); });
    ASSERT_TRUE(WaitUntil([&] { return worker.StopRequested() != 0; }));
    release.Open();
    stopper.join();

    EXPECT_EQ(worker.nJobsBegun, 1);
    EXPECT_EQ(worker.nLastArg, 1);
    EXPECT_EQ(worker.m_bBusy, 0);
    EXPECT_EQ(worker.Running(), 0);
}

} // namespace
