#include "job/DownloadJob.h"

#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "WaitHelpers.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string PORT_FAILED = "포트를 열 수 없습니다!";

void LinkToWindow(CDownloadJob& job)
{
    job.LinkToMainWindow(nullptr);
}

std::vector<std::string> Describe(const std::vector<CWindowCall>& calls)
{
    std::vector<std::string> lines;
    for (const CWindowCall& call : calls)
        lines.push_back(call.Describe());
    return lines;
}

// A port whose Open takes a while and then fails.
class CSlowOpenLink : public CSerialLink
{
public:
    std::atomic<bool> bOpening{false};

    int Open(const char*, uint32_t) override
    {
        bOpening = true;
        std::this_thread::sleep_for(400ms);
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
    EXPECT_EQ(&job.Link(), static_cast<CSerialLink*>(&job.m_port));
    EXPECT_FALSE(job.m_port.IsOpen());
    // The whole buffer is ours to write.
    job.Image().Buffer()[IMAGE_BUFFER_SIZE - 1] = 0x5A;
}

TEST(DownloadJob, ReportFailureShowsTheTextThenBeepsThreeTimes)
{
    CRecordingWindowScope window;
    CDownloadJob job;
    LinkToWindow(job);

    const auto start = Clock::now();
    job.ReportFailure("지우기 실패!");
    EXPECT_GE(SecondsSince(start), 0.19);

    const std::string strBeep = "Beep(0, 4294967295)";
    EXPECT_EQ(Describe(window->Calls()),
              (std::vector<std::string>{"Text(1011, \"지우기 실패!\")", strBeep, strBeep, strBeep}));

    window->Clear();
    job.BeepOnce();
    EXPECT_EQ(Describe(window->Calls()), (std::vector<std::string>{strBeep}));
}

TEST(DownloadJob, WithoutAWindowNothingIsShownAndNothingBreaks)
{
    CRecordingWindowScope window;
    g_pMainDlg = nullptr;
    CScriptedPort port;
    port.FailOpen();
    CDownloadJob job;
    job.UseLink(&port);
    ASSERT_EQ(job.Start(0), 1);
    ASSERT_EQ(job.RequestDownload({}), 1);
    EXPECT_TRUE(WaitUntil([&] { return job.m_bBusy == 0; }));
    job.ReportFailure("x");
    job.Stop();
    g_pMainDlg = &*window;
    EXPECT_TRUE(window->Calls().empty());
    EXPECT_EQ(port.Opens(), 1);
}

TEST(DownloadJob, ASecondRequestWhilePendingIsRefusedAndOneRunFollows)
{
    CRecordingWindowScope window;
    CScriptedPort port;
    port.FailOpen();
    CDownloadJob job;
    LinkToWindow(job);
    job.UseLink(&port);

    EXPECT_EQ(job.RequestDownload({}), 1);
    EXPECT_EQ(job.RequestDownload({}), 0);
    ASSERT_EQ(job.Start(0), 1);
    ASSERT_TRUE(WaitUntil([&] { return job.m_bBusy == 0; }));
    std::this_thread::sleep_for(100ms);

    EXPECT_EQ(port.Opens(), 1);
    EXPECT_EQ(window->Shown(IDC_STATUS), (std::vector<std::string>{PORT_FAILED}));
}

TEST(DownloadJob, DestroyingTheJobWaitsForTheRunInProgress)
{
    CRecordingWindowScope window;
    CSlowOpenLink link;
    auto pJob = std::make_unique<CDownloadJob>();
    LinkToWindow(*pJob);
    pJob->UseLink(&link);
    ASSERT_EQ(pJob->Start(0), 1);
    ASSERT_EQ(pJob->RequestDownload({}), 1);
    ASSERT_TRUE(WaitUntil([&] { return link.bOpening.load(); }));

    const auto start = Clock::now();
    pJob.reset();
    EXPECT_GT(SecondsSince(start), 0.25);
    EXPECT_LT(SecondsSince(start), 4.0);

    // The run went to its end before the job was gone.
    const std::vector<CWindowCall> calls = window->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(window->Last(IDC_STATUS), PORT_FAILED);
    EXPECT_EQ(window->Beeps(), 3);
    EXPECT_EQ(calls.back().Describe(), "Focus(1008)");
}

TEST(DownloadJob, DestroyingTheJobEndsARunStuckInAReadAfterTheGraceTime)
{
    CRecordingWindowScope window;
    CStuckReadLink link;
    auto pJob = std::make_unique<CDownloadJob>();
    LinkToWindow(*pJob);
    pJob->UseLink(&link);
    const uint8_t nByte = 0;
    pJob->Image().Assign(&nByte, 1);
    ASSERT_EQ(pJob->Start(0), 1);
    ASSERT_EQ(pJob->RequestDownload({}), 1);
    ASSERT_TRUE(WaitUntil([&] { return link.bReading.load(); }));

    const auto start = Clock::now();
    pJob.reset();
    const double dSeconds = SecondsSince(start);
    EXPECT_GT(dSeconds, 4.9);
    EXPECT_LT(dSeconds, 7.0);
    EXPECT_TRUE(link.Aborted());
    EXPECT_GE(link.nCloses, 1);

    // The sync's failure was never shown: the run ended at its next window write.
    EXPECT_EQ(window->Last(IDC_STATUS), "연결중...");
    const int nCalls = link.nCalls;
    const size_t nWrites = window->Calls().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(link.nCalls, nCalls);
    EXPECT_EQ(window->Calls().size(), nWrites);
}

} // namespace
