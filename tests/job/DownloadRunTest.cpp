#include "job/DownloadJob.h"

#include "store/ProfileCounter.h"
#include "store/ProfileStore.h"

#include "ChipScript.h"
#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "TestSupport.h"
#include "RunToIdle.h"
#include "WaitHelpers.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using Lines = std::vector<std::string>;

const std::string BEEP = "Beep(0, 4294967295)";
const std::string ENABLE = "Enable(1008, 1)";
const std::string FOCUS = "Focus(1008)";

std::string Status(const std::string& strText)
{
    return "Text(1011, \"" + strText + "\")";
}

std::string ElapsedText(const std::string& strText)
{
    return "Text(1014, \"" + strText + "\")";
}

// A clock that reads `start` for the job's construction and the run's reset,
// and `end` ever after.
CalendarClock TwoInstantClock(CCalendarTime start, CCalendarTime end)
{
    auto pCalls = std::make_shared<std::atomic<int>>(0);
    return [=] { return pCalls->fetch_add(1) < 2 ? start : end; };
}

std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DownloadRun : public testing::Test
{
protected:
    DownloadRun()
    {
        m_job.UseLink(&m_port);
        m_job.UseView(m_window.View());
        m_job.UseCounter(&m_counter);
        m_request.strPort = "COM4";
        m_request.bVerify = false;
        m_request.bProtect = false;
        m_request.bRunTarget = false;
        m_request.bUnlock = false;
        m_store.WriteProfileInt("setup", "count", 5);
        m_counter.Reload();
    }
    ~DownloadRun() override
    {
        m_job.Stop();
        std::filesystem::remove_all(m_strDir);
    }

    void SetImage(const CBytes& image)
    {
        m_job.Image().Assign(image.data(), static_cast<uint32_t>(image.size()));
    }
    void ScriptProgramming(const CBytes& image)
    {
        m_port.Expect("7F").Ack();
        ExpectF1OneBlockDownload(m_port, image);
    }
    // One run, from the request to the worker being idle again.
    void Run()
    {
        ASSERT_NO_FATAL_FAILURE(RunToIdle(m_job, m_request, m_bStarted));
        m_port.Verify();
    }
    Lines Calls()
    {
        Lines lines;
        for (const CWindowCall& call : m_window->Calls())
            lines.push_back(call.Describe());
        return lines;
    }
    Lines LastCalls(size_t nCount)
    {
        const Lines lines = Calls();
        return Lines(lines.end() - static_cast<std::ptrdiff_t>(std::min(nCount, lines.size())), lines.end());
    }
    int StoredCount() const { return CProfileStore(m_strIni).GetProfileInt("setup", "count", -1); }

    std::string m_strDir = MakeTempDir("run");
    std::string m_strIni = m_strDir + "/Quorvel.ini";
    CProfileStore m_store{m_strIni};
    CProfileCounter m_counter{m_store};
    CRecordingDialog m_window;
    CScriptedPort m_port;
    CDownloadRequest m_request;
    CDownloadJob m_job;
    bool m_bStarted = false;
};

TEST_F(DownloadRun, APortThatCannotBeOpenedEndsTheRunWithoutTheFinalTime)
{
    m_port.FailOpen(EPortError::Busy, "minicom (pid 42)");
    SetImage({1, 2, 3});
    Run();

    // The seed's text, and the port's reason as its note.
    const std::string strReason = "COM4 장치를 다른 프로그램이 사용 중입니다: minicom (pid 42)";
    EXPECT_EQ(Calls(), (Lines{"Int(1014, 0)", "Pos(1007, 0)", Status("포트를 열 수 없습니다!"),
                              "Tip(1011, \"" + strReason + "\")", BEEP, BEEP, BEEP, ENABLE, FOCUS}));
    EXPECT_EQ(m_job.Outcome().strReason, strReason);
    EXPECT_EQ(m_job.Outcome().ePortError, EPortError::Busy);
    EXPECT_EQ(m_port.OpenedName(), "COM4");
    EXPECT_EQ(m_port.OpenedBaud(), 115200u);
    EXPECT_GE(m_port.Closes(), 1);
    EXPECT_EQ(m_counter.Current(), 5);
    EXPECT_EQ(StoredCount(), 5);
}

TEST_F(DownloadRun, AnEmptyImageIsRefusedAfterTheOpenWithoutSendingAByte)
{
    SetImage({});
    Run();

    EXPECT_EQ(Calls(), (Lines{"Int(1014, 0)", "Pos(1007, 0)", Status("데이터가 없습니다!"), BEEP, BEEP, BEEP, ENABLE,
                              FOCUS}));
    EXPECT_EQ(m_port.Opens(), 1);
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(m_counter.Current(), 5);
}

TEST_F(DownloadRun, AnEmptyImageIsRefusedAfterASuccessfulUnprotect)
{
    m_request.bUnlock = true;
    SetImage({});
    m_port.Expect("7F").Ack();
    m_port.Expect("92 6D").Reply("79 79");
    Run();

    EXPECT_EQ(m_window->Shown(IDC_STATUS),
              (Lines{"연결중...", "프로텍션 해제 중...", "프로텍션 해제 완료", "데이터가 없습니다!"}));
    EXPECT_EQ(m_window->Beeps(), 3);
    EXPECT_EQ(m_window->Shown(IDC_ELAPSED), (Lines{"0"}));
    EXPECT_EQ(LastCalls(2), (Lines{ENABLE, FOCUS}));
    EXPECT_FALSE(m_port.IsOpen());
}

TEST_F(DownloadRun, AFailedUnprotectEndsTheRunWithoutTheFinalTime)
{
    m_request.bUnlock = true;
    SetImage({1});
    m_port.Expect("7F").Silence();
    m_port.Expect("7F").Silence();
    Run();

    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결할 수 없습니다!");
    EXPECT_EQ(m_window->Beeps(), 3);
    EXPECT_EQ(m_window->Shown(IDC_ELAPSED), (Lines{"0", "0", "0"}));
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{0}));
    EXPECT_EQ(LastCalls(2), (Lines{ENABLE, FOCUS}));
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(m_counter.Current(), 5);
}

struct CSuccessCase
{
    bool bProtect;
    bool bRunTarget;
    const char* pszFinal;
};

void PrintTo(const CSuccessCase& c, std::ostream* pOut)
{
    *pOut << "protect " << c.bProtect << ", run " << c.bRunTarget;
}

class DownloadRunSuccess : public DownloadRun, public testing::WithParamInterface<CSuccessCase>
{
};

TEST_P(DownloadRunSuccess, CountsStoresAndShowsTheFinalTextTimeAndOneBeep)
{
    const CSuccessCase& c = GetParam();
    m_request.bProtect = c.bProtect;
    m_request.bRunTarget = c.bRunTarget;
    m_job.UseStopwatchClock(TwoInstantClock({50, 0}, {62, 45}));
    const CBytes image{0xAB};
    SetImage(image);
    ScriptProgramming(image);
    if (c.bProtect)
        m_port.Expect("82 7D").Reply("79 79");
    if (c.bRunTarget) {
        m_port.Expect("21 DE").Nack();
        m_port.Expect("08 00 00 00 08").Ack();
    }
    Run();

    EXPECT_EQ(LastCalls(7), (Lines{"Int(1002, 6)", Status(c.pszFinal), BEEP, ENABLE, FOCUS, ElapsedText("12.045"), FOCUS}));
    EXPECT_EQ(m_window->Beeps(), 1);
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{0, 100}));
    EXPECT_EQ(m_job.Outcome().chip.wProductId, 0x0410) << "the chip's facts come with the outcome";
    EXPECT_EQ(m_job.Outcome().chip.nFlashSize, 64u * 1024);
    EXPECT_EQ(m_counter.Current(), 6);
    EXPECT_EQ(StoredCount(), 6);
    EXPECT_FALSE(m_port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Options, DownloadRunSuccess,
                         testing::Values(CSuccessCase{false, false, "다운로드 완료!"},
                                         CSuccessCase{true, false, "다운로드,프로텍션 완료!"},
                                         CSuccessCase{false, true, "다운로드 완료!"},
                                         CSuccessCase{true, true, "다운로드,프로텍션 완료!"}));

TEST_F(DownloadRun, ThreeSuccessfulRunsFromFiveStoreSixSevenAndEight)
{
    const CBytes image{0x01, 0x02, 0x03};
    SetImage(image);
    for (int nExpected = 6; nExpected <= 8; ++nExpected) {
        ScriptProgramming(image);
        Run();
        EXPECT_EQ(m_counter.Current(), nExpected);
        EXPECT_EQ(StoredCount(), nExpected);
        EXPECT_NE(ReadText(m_strIni).find("count=" + std::to_string(nExpected) + "\n"), std::string::npos);
        EXPECT_EQ(m_window->Last(IDC_COUNT), std::to_string(nExpected));
    }
    EXPECT_EQ(m_window->Beeps(), 3);
    EXPECT_EQ(m_port.Opens(), 3);
}

// A full disk is made with a file-size limit, which Windows has not.
#ifndef _WIN32
// Writes past nBytes fail as on a full disk (EFBIG rather than SIGXFSZ) while it lives.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t nBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{nBytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

// The chip is programmed, but the count cannot be stored: the count shown
// stays the one in the file, and the text says both.
TEST_F(DownloadRun, ACountThatCannotBeStoredIsNotShownAsStoredAndTheTextSaysSo)
{
    m_request.bProtect = true;
    const CBytes image{0xAB};
    SetImage(image);
    ScriptProgramming(image);
    m_port.Expect("82 7D").Reply("79 79");
    {
        CFileSizeLimit full(4);
        Run();
    }

    const CDownloadOutcome outcome = m_job.Outcome();
    EXPECT_TRUE(outcome.bSuccess);
    EXPECT_TRUE(outcome.bCountLost);
    EXPECT_EQ(outcome.strText, "다운로드,프로텍션 완료! 갯수 저장 실패!");
    EXPECT_EQ(m_window->Last(IDC_STATUS), outcome.strText);
    EXPECT_EQ(m_window->Last(IDC_COUNT), "5");
    EXPECT_EQ(m_counter.Current(), 5);
    EXPECT_EQ(StoredCount(), 5);
    EXPECT_EQ(m_window->Beeps(), 1);

    // Once there is room again, the next success counts from what is stored.
    ScriptProgramming(image);
    m_port.Expect("82 7D").Reply("79 79");
    Run();
    EXPECT_FALSE(m_job.Outcome().bCountLost);
    EXPECT_EQ(m_job.Outcome().strText, "다운로드,프로텍션 완료!");
    EXPECT_EQ(StoredCount(), 6);
    EXPECT_EQ(m_window->Last(IDC_COUNT), "6");
}
#endif

// Another program counting in the same file between two runs: the count
// shown is the file's.
TEST_F(DownloadRun, TheCountShownIsTheOneStoredWhenAnotherProgramCountedToo)
{
    const CBytes image{0xAB};
    SetImage(image);
    CProfileStore(m_strIni).WriteProfileInt("setup", "count", 40);
    ScriptProgramming(image);
    Run();
    EXPECT_EQ(StoredCount(), 41);
    EXPECT_EQ(m_counter.Current(), 41);
    EXPECT_EQ(m_window->Last(IDC_COUNT), "41");
}

// The reads the identification takes, counted on a scripted port of its own.
size_t IdentificationReads(const CChipScript& chip)
{
    CScriptedPort port;
    ExpectIdentification(port, chip);
    port.Open("COM1", 115200);
    CBootloaderProtocol protocol(port);
    CBootloaderInfo info;
    uint16_t wId = 0;
    uint8_t size[2] = {};
    protocol.Get(info);
    protocol.GetId(wId);
    protocol.ReadMemory(chip.nSizeAddress, size, sizeof size);
    port.Verify();
    return port.ReadSizes().size();
}

// A chip that answers, but too slowly: once the run's time is up the block
// under way is the last, and the run fails with the text of its step.
TEST_F(DownloadRun, ARunPastItsDeadlineFailsWithTheTextOfItsStep)
{
    CBytes image(300);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i);
    SetImage(image);
    ScriptProgramming(CBytes(image.begin(), image.begin() + 256));
    // An hour has passed once the first block's three answers have come:
    // the sync's read, the identification's, the erase's two, then three.
    const size_t nReadsToFirstBlock = 1 + IdentificationReads(g_f1Chip) + 2 + 3;
    m_job.UseProtocolClock(CMillisClock(
        [this, nReadsToFirstBlock] { return m_port.ReadSizes().size() >= nReadsToFirstBlock ? 3600000u : 0u; }));
    Run();

    const CDownloadOutcome outcome = m_job.Outcome();
    EXPECT_FALSE(outcome.bSuccess);
    EXPECT_EQ(outcome.strText, "다운로드 오류!");
    EXPECT_EQ(outcome.nWritten, 256u);
    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 오류!");
    EXPECT_EQ(StoredCount(), 5);
}

struct CTimeCase
{
    CCalendarTime start;
    CCalendarTime end;
    const char* pszSeconds;
    const char* pszFinal;
};

void PrintTo(const CTimeCase& c, std::ostream* pOut)
{
    *pOut << c.start.nSeconds << "s" << c.start.nMillis << " to " << c.end.nSeconds << "s" << c.end.nMillis << " shows "
          << c.pszFinal;
}

class DownloadRunTime : public DownloadRun, public testing::WithParamInterface<CTimeCase>
{
};

TEST_P(DownloadRunTime, AFailedProgrammingShowsTheFinalTimeAndPutsTheBarBackToZero)
{
    const CTimeCase& c = GetParam();
    m_job.UseStopwatchClock(TwoInstantClock(c.start, c.end));
    SetImage({1, 2});
    m_port.Expect("7F").Silence();
    m_port.Expect("7F").Silence();
    Run();

    EXPECT_EQ(m_window->Shown(IDC_ELAPSED), (Lines{"0", c.pszSeconds, c.pszSeconds, c.pszFinal}));
    EXPECT_EQ(m_window->Last(IDC_STATUS), "연결할 수 없습니다!");
    EXPECT_EQ(m_window->Beeps(), 3);
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{0, 0}));
    EXPECT_EQ(LastCalls(5), (Lines{"Pos(1007, 0)", ENABLE, FOCUS, ElapsedText(c.pszFinal), FOCUS}));
    EXPECT_EQ(m_counter.Current(), 5);
    EXPECT_EQ(StoredCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(FinalTimes, DownloadRunTime,
                         testing::Values(CTimeCase{{100, 0}, {112, 45}, "12", "12.045"},
                                         CTimeCase{{100, 500}, {105, 507}, "5", "5.007"},
                                         CTimeCase{{100, 900}, {101, 200}, "1", "0.300"},
                                         CTimeCase{{100, 0}, {100, 0}, "0", "0.000"},
                                         // The clock was set back during the run.
                                         CTimeCase{{100, 0}, {90, 0}, "0", "0.000"}));

TEST_F(DownloadRun, AProgrammingFailureAfterABlockLeavesTheBarAtZero)
{
    CBytes image(257);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    SetImage(image);
    ScriptProgramming(CBytes(image.begin(), image.begin() + 256));
    m_port.Expect("31 CE").Nack();
    Run();

    EXPECT_EQ(m_window->Last(IDC_STATUS), "다운로드 오류!");
    EXPECT_EQ(m_window->ProgressPositions(), (std::vector<int>{0, 99, 0}));
    const std::string strFinal = m_window->Last(IDC_ELAPSED);
    EXPECT_NE(strFinal.find('.'), std::string::npos) << strFinal;
    EXPECT_EQ(m_counter.Current(), 5);
    EXPECT_FALSE(m_port.IsOpen());
}

} // namespace
