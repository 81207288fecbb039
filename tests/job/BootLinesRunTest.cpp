// A run on a board whose adapter drives NRST and BOOT0: the line steps and
// their waits, in order among the bytes, on the scripted port.
#include "job/DownloadJob.h"
#include "job/MemoryCounter.h"

#include "ChipScript.h"
#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "RunToIdle.h"
#include "WaitHelpers.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

class BootLinesRun : public testing::Test
{
protected:
    BootLinesRun()
    {
        m_job.UseLink(&m_port);
        m_job.UseWait([this](uint32_t nMillis) { m_port.Wait(nMillis); });
        m_job.UseView(m_window.View());
        m_job.UseCounter(&m_counter);
        m_request.strPort = "COM4";
        m_request.bVerify = false;
        m_request.bProtect = false;
        m_request.bRunTarget = true;
        m_job.Image().Assign(IMAGE.data(), static_cast<uint32_t>(IMAGE.size()));
    }
    ~BootLinesRun() override { m_job.Stop(); }

    void UseWiring(const std::string& strWiring)
    {
        std::string strError;
        ASSERT_TRUE(m_request.bootLines.SetWiring(strWiring, strError)) << strError;
    }
    // The steps as the plan's own text gives them: "rts=1,wait=50".
    void ExpectSteps(const std::string& strSteps)
    {
        std::string strError;
        CBootLinePlan plan;
        ASSERT_TRUE(plan.SetEnterSteps(strSteps, strError)) << strError;
        for (const CLineStep& step : plan.EnterSteps()) {
            if (step.bWait)
                m_port.ExpectWait(step.nMillis);
            else
                m_port.ExpectLine(step.eLine, step.bAsserted);
        }
    }
    void ExpectSyncEraseWrite()
    {
        m_port.Expect("7F").Ack();
        ExpectF1OneBlockDownload(m_port, IMAGE);
    }
    void Run()
    {
        ASSERT_NO_FATAL_FAILURE(RunToIdle(m_job, m_request, m_bStarted));
        m_port.Verify();
    }

    Lines LastStatuses(size_t nCount)
    {
        const Lines shown = m_window->Shown(IDC_STATUS);
        return Lines(shown.end() - static_cast<std::ptrdiff_t>(std::min(nCount, shown.size())), shown.end());
    }

    const CBytes IMAGE{1, 2, 3};
    CRecordingDialog m_window;
    CMemoryCounter m_counter;
    CScriptedPort m_port;
    CDownloadRequest m_request;
    CDownloadJob m_job;
    bool m_bStarted = false;
};

struct CWiringCase
{
    const char* pszWiring;
    const char* pszEnter;
    const char* pszExit;
};

// Nothing is sent before the bootloader has had its start-up time; the
// program is started by a reset with BOOT0 low instead of Go.
TEST_F(BootLinesRun, TheChipIsResetIntoItsBootloaderFirstAndIntoItsProgramAfterASuccess)
{
    const CWiringCase cases[] = {
        {"dtr=reset,rts=boot0", "rts=1,dtr=1,wait=50,dtr=0,wait=100", "rts=0,dtr=1,wait=50,dtr=0"},
        {"dtr=reset,rts=boot0,invert-dtr,invert-rts", "rts=0,dtr=0,wait=50,dtr=1,wait=100",
         "rts=1,dtr=0,wait=50,dtr=1"},
        {"rts=reset,dtr=boot0", "dtr=1,rts=1,wait=50,rts=0,wait=100", "dtr=0,rts=1,wait=50,rts=0"},
        {"rts=reset,dtr=boot0,invert-dtr,invert-rts", "dtr=0,rts=0,wait=50,rts=1,wait=100",
         "dtr=1,rts=0,wait=50,rts=1"},
    };
    for (const CWiringCase& c : cases) {
        SCOPED_TRACE(c.pszWiring);
        UseWiring(c.pszWiring);
        ExpectSteps(c.pszEnter);
        ExpectSyncEraseWrite();
        ExpectSteps(c.pszExit);
        Run();
        EXPECT_TRUE(m_job.Outcome().bSuccess);
        EXPECT_EQ(LastStatuses(2), (Lines{"MCU 실행...", "다운로드 완료!"}));
        EXPECT_FALSE(m_port.IsOpen());
    }
    EXPECT_EQ(m_counter.Current(), 4);
}

TEST_F(BootLinesRun, WithoutRunTheChipStaysInItsBootloader)
{
    m_request.bRunTarget = false;
    UseWiring("dtr=reset,rts=boot0");
    ExpectSteps("rts=1,dtr=1,wait=50,dtr=0,wait=100");
    ExpectSyncEraseWrite();
    Run();
    EXPECT_EQ(LastStatuses(2), (Lines{"다운로드 완료!", "다운로드 완료!"})) << "no reset, no Go";
}

// The flash holds part of an image: starting it would run whatever is
// there. The operator retries, and the next run resets the chip anyway.
TEST_F(BootLinesRun, AFailedDownloadLeavesTheChipInItsBootloader)
{
    UseWiring("dtr=reset,rts=boot0");
    ExpectSteps("rts=1,dtr=1,wait=50,dtr=0,wait=100");
    m_port.Expect("7F").Ack();
    ExpectIdentification(m_port, g_f1Chip);
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00").Nack();
    // A 2.x chip's pages refused: its option bytes are read to tell why.
    ExpectOptionArea(m_port, 0x1FFFF800, g_f1Options);
    Run();
    EXPECT_FALSE(m_job.Outcome().bSuccess);
    EXPECT_EQ(m_window->Last(IDC_STATUS), "지우기 실패!");
}

// Readout Unprotect resets the chip: with BOOT0 still high it comes back in
// its bootloader, and the download goes on without a second reset pulse.
TEST_F(BootLinesRun, TheBootloaderIsEnteredBeforeUnprotectsSyncAndOnlyOnce)
{
    m_request.bUnlock = true;
    UseWiring("dtr=reset,rts=boot0");
    ExpectSteps("rts=1,dtr=1,wait=50,dtr=0,wait=100");
    m_port.Expect("7F").Ack();
    m_port.Expect("92 6D").Reply("79 79");
    ExpectSyncEraseWrite();
    ExpectSteps("rts=0,dtr=1,wait=50,dtr=0");
    Run();
    EXPECT_TRUE(m_job.Outcome().bSuccess);
}

TEST_F(BootLinesRun, ExplicitSequencesAreRunAsGivenAndGoStartsTheProgramWithoutAnExitSequence)
{
    std::string strError;
    ASSERT_TRUE(m_request.bootLines.SetEnterSteps("dtr=1,rts=1,wait=20,dtr=0,wait=5", strError));
    ExpectSteps("dtr=1,rts=1,wait=20,dtr=0,wait=5");
    ExpectSyncEraseWrite();
    m_port.Expect("21 DE").Ack();
    m_port.Expect("08 00 00 00 08").Ack();
    Run();
    EXPECT_EQ(LastStatuses(2), (Lines{"MCU 실행...", "다운로드 완료!"}));
}

TEST_F(BootLinesRun, APortWithoutModemLinesEndsTheRunBeforeAnyByte)
{
    m_port.RefuseLines();
    UseWiring("dtr=reset,rts=boot0");
    Run();
    EXPECT_FALSE(m_job.Outcome().bSuccess);
    EXPECT_EQ(m_job.Outcome().strText, "DTR/RTS 신호를 바꿀 수 없습니다!");
    EXPECT_EQ(m_window->Shown(IDC_STATUS), (Lines{"DTR/RTS 신호를 바꿀 수 없습니다!"}));
    EXPECT_EQ(m_window->Beeps(), 3);
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(m_counter.Current(), 0);
}

}  // namespace

namespace {

// --baud=auto with boot lines: the port opens at the fastest rate; a sync
// the chip cannot answer (a garbled byte, or nothing) steps down one rate,
// resets the chip into its bootloader to be timed afresh, and tries again.
TEST_F(BootLinesRun, AutoBaudStepsDownTheLadderResettingTheChipBeforeEachRate)
{
    m_request.bRunTarget = false;
    m_request.nBaud = AUTO_BAUD;
    UseWiring("dtr=reset,rts=boot0");
    const std::string strEnter = "rts=1,dtr=1,wait=50,dtr=0,wait=100";
    ExpectSteps(strEnter);
    m_port.Expect("7F").Reply("BC");    // 1000000: garbled
    m_port.ExpectBaud(921600);
    ExpectSteps(strEnter);
    m_port.Expect("7F").Silence();      // 921600: nothing
    m_port.ExpectBaud(500000);
    ExpectSteps(strEnter);
    ExpectSyncEraseWrite();
    Run();
    EXPECT_TRUE(m_job.Outcome().bSuccess);
    EXPECT_EQ(m_port.OpenedBaud(), 1000000u);
    EXPECT_EQ(m_job.Outcome().nBaud, 500000u);
}

// At the bottom of the ladder the usual two tries, then the usual text.
TEST_F(BootLinesRun, AutoBaudEndsAt115200WithTheUsualTwoTries)
{
    m_request.nBaud = AUTO_BAUD;
    UseWiring("dtr=reset,rts=boot0");
    const std::string strEnter = "rts=1,dtr=1,wait=50,dtr=0,wait=100";
    ExpectSteps(strEnter);
    for (uint32_t nBaud : BaudLadder()) {
        if (nBaud != BaudLadder().front()) {
            m_port.ExpectBaud(nBaud);
            ExpectSteps(strEnter);
        }
        m_port.Expect("7F").Silence();
    }
    m_port.Expect("7F").Silence();
    Run();
    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결할 수 없습니다!");
    EXPECT_EQ(m_job.Outcome().nBaud, 115200u);
    EXPECT_EQ(m_job.Outcome().strReason, "");
}

// Without boot lines the chip cannot be reset between rates: one rate, and
// a failed fast sync says that the board must be reset before a slower one.
TEST_F(BootLinesRun, WithoutBootLinesAutoBaudTriesOneRateAndSaysTheBoardMustBeReset)
{
    m_request.nBaud = AUTO_BAUD;
    m_port.Expect("7F").Reply("BC");
    m_port.Expect("7F").Reply("DF");
    Run();
    EXPECT_EQ(m_port.OpenedBaud(), 1000000u);
    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결할 수 없습니다!");
    EXPECT_EQ(m_job.Outcome().strReason,
              "1000000 bps 실패: 칩이 이 속도에 맞춰져 있습니다. 보드를 리셋한 뒤 더 느린 속도로 하세요.");
}

}  // namespace
