// Whole downloads through the Windows serial port to the simulated chip
// behind QUORVEL_CHIP_PORT, of the image QUORVEL_IMAGE (see
// with-simulated-chip, which checks the chip's flash afterwards).
#include "store/ProfileCounter.h"
#include "store/ProfileStore.h"
#include "store/RecordStore.h"
#include "job/DownloadJob.h"
#include "res/Resource.h"

#include "RecordingWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

bool WaitUntilIdle(CDownloadJob& job)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (job.m_bBusy) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class DownloadWin32 : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* pszPort = std::getenv("QUORVEL_CHIP_PORT");
        const char* pszImage = std::getenv("QUORVEL_IMAGE");
        ASSERT_TRUE(pszPort && pszImage) << "run through with-simulated-chip --image";
        m_strDir = MakeTempDir("win-download");
        m_store.SetPath(m_strDir + "\\Quorvel.ini");
        m_job.UseView(m_window.View());
        m_job.UseCounter(&m_counter);
        m_request.strPath = pszImage;
        m_request.strPort = pszPort;
        ASSERT_EQ(m_job.Start(), 1);
    }
    void TearDown() override
    {
        m_job.Stop();
        std::filesystem::remove_all(m_strDir);
    }

    void Download(int bUnlock, int bVerify, int bProtect)
    {
        m_window->Clear();
        ASSERT_TRUE(m_job.LoadImage(m_request.strPath, true, true)) << m_window->Dump();
        m_request.bUnlock = bUnlock != 0;
        m_request.bVerify = bVerify != 0;
        m_request.bProtect = bProtect != 0;
        ASSERT_EQ(m_job.RequestDownload(m_request), 1);
        ASSERT_TRUE(WaitUntilIdle(m_job)) << m_window->Dump();
    }

    CRecordingDialog m_window;
    CDownloadRequest m_request;
    CProfileStore m_store;
    CProfileCounter m_counter{m_store};
    std::string m_strDir;
    CDownloadJob m_job;
};

TEST_F(DownloadWin32, TwoDownloadsProgramTheChipAndCountInTheSettingsFile)
{
    Download(0, 1, 0);
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!") << m_window->Dump();
    EXPECT_EQ(m_window->ProgressPositions().back(), 100);
    EXPECT_EQ(m_window->Beeps(), 1);
    EXPECT_EQ(m_store.GetProfileInt("setup", "count", -1), 1);

    // Unlock first, then protect: the flash is erased and written again.
    Download(1, 1, 1);
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드,프로텍션 완료!") << m_window->Dump();
    EXPECT_EQ(m_store.GetProfileInt("setup", "count", -1), 2);
    EXPECT_EQ(m_counter.Current(), 2);
}

// The window's record on Windows: SQLite, one row per download, the chip's
// unique ID read for it. QUORVEL_RECORD names the file when the row is read
// back afterwards (on Linux, by record-read-back).
TEST_F(DownloadWin32, ADownloadIsKeptInTheRecord)
{
    const char* pszRecord = std::getenv("QUORVEL_RECORD");
    const std::string strRecord = pszRecord ? pszRecord : m_strDir + "\\line.db";
    std::string strError;
    std::unique_ptr<CDownloadRecord> pRecord = OpenDownloadRecord(strRecord, strError);
    ASSERT_TRUE(pRecord) << strError;
    m_job.UseRecord(pRecord.get());
    // Unlocked first: a chip the test before left protected takes it all the same.
    Download(1, 1, 0);
    m_job.UseRecord(nullptr);
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 완료!") << m_window->Dump();
    EXPECT_EQ(m_job.Outcome().strRecordError, "");
    CRecordReport report;
    ASSERT_TRUE(pRecord->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 1u);
    EXPECT_EQ(report.days[0].nSuccesses, 1);
}

} // namespace
