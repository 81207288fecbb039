// A session whose link goes silent: a write that never returns.
#include "cli/FlashSession.h"

#include "TestSupport.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// Opens, then blocks every write until the worker's stop aborts it: a chip
// that stopped reading on a line with flow control.
class CStuckLink : public CSerialLink
{
public:
    int Open(const char*, uint32_t) override { return 1; }
    int Close() override { return 1; }
    int Read(void*, uint32_t) override { return 0; }
    int ReadWithin(void*, uint32_t, uint32_t) override { return 0; }
    int Write(const void*, uint32_t, uint32_t* pWritten) override
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bAborted; });
        if (pWritten)
            *pWritten = 0;
        return 0;
    }
    int Purge() override { return 1; }
    bool SetLine(EModemLine, bool) override { return true; }
    void Abort() override
    {
        std::lock_guard lock(m_mutex);
        m_bAborted = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bAborted = false;
};

TEST(FlashSession, ALinkThatGoesSilentIsGivenUpAndTheSummarySaysSo)
{
    const std::string strDir = MakeTempDir("session");
    CFlashArguments args;
    args.strImage = strDir + "/image.bin";
    args.strPort = "/dev/quorvel-stuck";
    std::ofstream(args.strImage, std::ios::binary) << std::string(512, '\x5A');
    std::FILE* pOut = std::tmpfile();
    CConsoleWindow window(pOut, false);
    CFlashStation station(args);
    CStuckLink link;
    CFlashSummary summary;
    int nExit = -1;
    {
        CFlashSession session(args, args.strPort, window, station);
        session.UseLink(&link);
        session.SetStallLimit(std::chrono::milliseconds(200));
        nExit = session.Run();
        summary = session.Summary();
    }
    std::fclose(pOut);
    std::filesystem::remove_all(strDir);

    EXPECT_EQ(nExit, EXIT_FAILED);
    EXPECT_EQ(summary.strOutcome, "failure");
    EXPECT_EQ(summary.strStatus, "통신이 멈췄습니다!");
    EXPECT_EQ(window.Status(), "연결중...") << "the last text the run showed";
}

}  // namespace
