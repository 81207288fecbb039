#include "job/DownloadJob.h"

#include "ManualClock.h"
#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "WaitHelpers.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

using namespace std::chrono_literals;

const std::string PORT_FAILED = "포트를 열 수 없습니다!";

// A worker whose pauses the test writes down, with the beeps shown before each.
class CPauseRecorder : public CRunHost
{
public:
    explicit CPauseRecorder(CRecordingWindow& window) : m_window(window) {}
    void CheckAbort() const override {}
    void Wait(uint32_t nMillis) override { pauses.push_back({nMillis, m_window.Beeps()}); }
    bool Interrupted() const override { return false; }

    std::vector<std::pair<uint32_t, int>> pauses;     // ms, beeps shown before

private:
    CRecordingWindow& m_window;
};

// Counts the runs that ended.
class CCountingJob : public CDownloadJob
{
public:
    ~CCountingJob() override { Stop(); }
    std::atomic<int> nRuns{0};

protected:
    void OnJobDone() override { ++nRuns; }
};

std::vector<std::string> Describe(const std::vector<CWindowCall>& calls)
{
    std::vector<std::string> lines;
    for (const CWindowCall& call : calls)
        lines.push_back(call.Describe());
    return lines;
}

// A port whose Open fails once the test lets it go on.
class CSlowOpenLink : public CSerialLink
{
public:
    std::atomic<bool> bOpening{false};
    CGate release;

    int Open(const char*, uint32_t) override
    {
        bOpening = true;
        release.Wait();
        return 0;
    }
    int Close() override { return 1; }
    int Read(void*, uint32_t) override { return 0; }
    int ReadWithin(void*, uint32_t, uint32_t) override { return 0; }
    int Write(const void*, uint32_t, uint32_t*) override { return 0; }
    int Purge() override { return 1; }
    bool SetLine(EModemLine, bool) override { return true; }
    void Abort() override {}
};

// A port on which a read waits until the link is aborted.
class CStuckReadLink : public CSerialLink
{
public:
    std::atomic<bool> bReading{false};
    std::atomic<int> nCalls{0};
    std::atomic<int> nCloses{0};

    bool Aborted()
    {
        std::lock_guard lock(m_mutex);
        return m_bAborted;
    }
    int Open(const char*, uint32_t) override { return Count(1); }
    int Close() override
    {
        ++nCloses;
        return Count(1);
    }
    int Read(void*, uint32_t) override
    {
        ++nCalls;
        bReading = true;
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bAborted; });
        return 0;
    }
    int ReadWithin(void* pBuffer, uint32_t nCount, uint32_t) override { return Read(pBuffer, nCount); }
    int Write(const void*, uint32_t, uint32_t*) override { return Count(Aborted() ? 0 : 1); }
    int Purge() override { return Count(Aborted() ? 0 : 1); }
    bool SetLine(EModemLine, bool) override { return true; }
    void Abort() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_bAborted = true;
        }
        m_cv.notify_all();
    }

private:
    int Count(int nResult)
    {
        ++nCalls;
        return nResult;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bAborted = false;
};

TEST(DownloadJob, ANewJobHasTheDefaults)
{
    CDownloadJob job;
    EXPECT_EQ(job.Image().Size(), 0u);
    EXPECT_NE(job.Image().Data(), nullptr);
    EXPECT_TRUE(job.LastRequest().bVerify);
    EXPECT_TRUE(job.LastRequest().bProtect);
    EXPECT_FALSE(job.LastRequest().bRunTarget);
    EXPECT_FALSE(job.LastRequest().bUnlock);
    EXPECT_EQ(job.LastRequest().strPath, "");
    EXPECT_EQ(job.LastRequest().strPort, "");
    EXPECT_EQ(job.ImagePath(), "");
    EXPECT_FALSE(job.Outcome().bSuccess);
    EXPECT_EQ(job.m_bBusy, 0);
    // The whole buffer is ours to write.
    job.Image().Buffer()[IMAGE_BUFFER_SIZE - 1] = 0x5A;
}

TEST(JobView, AFailureShowsItsTextThenBeepsThreeTimesAPauseApart)
{
    CRecordingDialog window;
    CPauseRecorder host(*window);
    CJobView view(host);
    view.Use(window.View());
    CDownloadOutcome outcome;
    view.ReportFailure(outcome, "지우기 실패!");

    const std::string strBeep = "Beep(0, 4294967295)";
    EXPECT_EQ(Describe(window->Calls()),
              (std::vector<std::string>{"Text(1011, \"지우기 실패!\")", strBeep, strBeep, strBeep}));
    // Each beep after the first waits 100 ms of the worker's clock.
    EXPECT_EQ(host.pauses, (std::vector<std::pair<uint32_t, int>>{{100, 1}, {100, 2}}));
    EXPECT_EQ(outcome.strText, "지우기 실패!");

    window->Clear();
    view.BeepOnce();
    EXPECT_EQ(Describe(window->Calls()), (std::vector<std::string>{strBeep}));
}

TEST(DownloadJob, WithoutAViewNothingIsShownAndNothingBreaks)
{
    CScriptedPort port;
    port.FailOpen();
    CDownloadJob job;
    job.UseLink(&port);
    ASSERT_EQ(job.Start(), 1);
    ASSERT_EQ(job.RequestDownload({}), 1);
    EXPECT_TRUE(WaitUntil([&] { return job.m_bBusy == 0; }));
    job.Stop();
    EXPECT_EQ(job.Outcome().strText, PORT_FAILED);
    EXPECT_EQ(port.Opens(), 1);
}

TEST(DownloadJob, ASecondRequestWhilePendingIsRefusedAndOneRunFollows)
{
    CRecordingDialog window;
    CScriptedPort port;
    port.FailOpen();
    CCountingJob job;
    job.UseView(window.View());
    job.UseLink(&port);

    EXPECT_EQ(job.RequestDownload({}), 1);
    EXPECT_EQ(job.RequestDownload({}), 0);
    ASSERT_EQ(job.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return job.nRuns == 1 && job.m_bBusy == 0; }));
    // Once the worker is gone nothing more can run: what ran is all there is.
    job.Stop();

    EXPECT_EQ(job.nRuns, 1);
    EXPECT_EQ(port.Opens(), 1);
    EXPECT_EQ(window->Shown(IDC_STATUS), (std::vector<std::string>{PORT_FAILED}));
}

// The job runs on a clock the test moves; destroying it happens on a thread
// of its own, since it waits for the run.
class CJobOnManualClock : public testing::Test
{
protected:
    CJobOnManualClock() : m_pJob(std::make_unique<CDownloadJob>())
    {
        m_pJob->UseView(m_window.View());
        m_pJob->UseClock(m_clock);
    }
    std::future<void> DestroyInBackground()
    {
        return std::async(std::launch::async, [this] { m_pJob.reset(); });
    }
    static bool Returned(std::future<void>& destroy, std::chrono::milliseconds wait = 0ms)
    {
        return destroy.wait_for(wait) == std::future_status::ready;
    }

    CRecordingDialog m_window;
    CManualClock m_clock;
    std::unique_ptr<CDownloadJob> m_pJob;
};

TEST_F(CJobOnManualClock, DestroyingTheJobWaitsForTheRunInProgress)
{
    CSlowOpenLink link;
    m_pJob->UseLink(&link);
    ASSERT_EQ(m_pJob->Start(), 1);
    ASSERT_EQ(m_pJob->RequestDownload({}), 1);
    ASSERT_TRUE(WaitUntil([&] { return link.bOpening.load(); }));

    std::future<void> destroy = DestroyInBackground();
    ASSERT_TRUE(m_clock.AwaitWaiters(1));       // the grace time runs
    EXPECT_FALSE(Returned(destroy));
    link.release.Open();
    // The failure's beeps are 100 ms apart, by the job's clock.
    for (int nBeep = 1; nBeep <= 2; ++nBeep) {
        ASSERT_TRUE(WaitUntil([&] { return m_window->Beeps() == nBeep; }));
        ASSERT_TRUE(m_clock.AwaitWaiters(2));
        EXPECT_EQ(m_window->Beeps(), nBeep) << "the pause ended early";
        m_clock.Advance(100ms);
    }
    ASSERT_TRUE(Returned(destroy, 10s));

    // The run went to its end before the job was gone.
    const std::vector<CWindowCall> calls = m_window->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(m_window->Last(IDC_STATUS), PORT_FAILED);
    EXPECT_EQ(m_window->Beeps(), 3);
    EXPECT_EQ(calls.back().Describe(), "Focus(1008)");
}

TEST_F(CJobOnManualClock, DestroyingTheJobEndsARunStuckInAReadWhenTheGraceTimeRunsOut)
{
    CStuckReadLink link;
    m_pJob->UseLink(&link);
    const uint8_t nByte = 0;
    m_pJob->Image().Assign(&nByte, 1);
    ASSERT_EQ(m_pJob->Start(), 1);
    ASSERT_EQ(m_pJob->RequestDownload({}), 1);
    ASSERT_TRUE(WaitUntil([&] { return link.bReading.load(); }));

    std::future<void> destroy = DestroyInBackground();
    ASSERT_TRUE(m_clock.AwaitWaiters(1));
    m_clock.Advance(5049ms);
    ASSERT_TRUE(m_clock.AwaitWaiters(1));
    EXPECT_FALSE(link.Aborted()) << "aborted before the grace time ran out";
    EXPECT_FALSE(Returned(destroy));

    m_clock.Advance(1ms);
    ASSERT_TRUE(Returned(destroy, 10s));
    EXPECT_TRUE(link.Aborted());
    EXPECT_GE(link.nCloses, 1);

    // The sync's failure was never shown: the run ended at its next window
    // write, and the job, its worker joined, is gone.
    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결중...");
}

} // namespace
