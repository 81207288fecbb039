#include "cli/ConsoleWindow.h"
#include "cli/GangBoard.h"

#include "res/Resource.h"
#include "ui/ProgressMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A console whose output is kept in memory.
class CConsoleCapture
{
public:
    explicit CConsoleCapture(bool bTerminal) : m_pFile(::open_memstream(&m_pBuffer, &m_nSize)), m_window(m_pFile, bTerminal) {}
    ~CConsoleCapture()
    {
        std::fclose(m_pFile);
        std::free(m_pBuffer);
    }
    CConsoleWindow& Window() { return m_window; }
    std::string Output()
    {
        std::fflush(m_pFile);
        return std::string(m_pBuffer, m_nSize);
    }

private:
    char* m_pBuffer = nullptr;
    size_t m_nSize = 0;
    std::FILE* m_pFile;
    CConsoleWindow m_window;
};

// What a short run writes: a range, two passes of progress with seconds, texts and a beep.
void PlayRun(CConsoleWindow& window)
{
    window.StartProgress();
    window.ShowStatus("다운로드 중...");
    for (int nPos : {4, 9, 10, 15, 33, 100}) {
        window.ShowProgress(nPos);
        window.ShowElapsedSeconds(nPos / 50);
    }
    window.ShowStatus("검사 중...");
    for (int nPos : {50, 100})
        window.ShowProgress(nPos);
    window.ShowCount(7);
    window.ShowStatus("다운로드 완료!");
    window.Beep();
    window.ShowIdle();
    window.ShowFinalTime("2.345");
}

TEST(ConsoleWindow, PlainLinesWhenNotATerminal)
{
    CConsoleCapture capture(false);
    PlayRun(capture.Window());
    EXPECT_EQ(capture.Output(), "") << "nothing is shown before the main thread pumps";
    EXPECT_TRUE(capture.Window().Pump());
    capture.Window().Finish();
    EXPECT_EQ(capture.Output(),
              "다운로드 중...\n"
              "10% (0 s)\n"
              "33% (0 s)\n"
              "100% (0 s)\n"
              "검사 중...\n"
              "50% (2 s)\n"
              "100% (2 s)\n"
              "다운로드 완료!\n");
    EXPECT_EQ(capture.Window().Status(), "다운로드 완료!");
    EXPECT_EQ(capture.Window().Elapsed(), "2.345");
    EXPECT_EQ(capture.Window().Count(), "7");
    EXPECT_EQ(capture.Window().ProgressPos(), 100);
    EXPECT_FALSE(capture.Window().Pump()) << "nothing new was written";
}

TEST(ConsoleWindow, AGangPortsWindowPutsItsPortInFrontOfEveryLineOrKeepsItAll)
{
    CConsoleCapture capture(false);
    capture.Window().SetLinePrefix("COM3: ");
    PlayRun(capture.Window());
    capture.Window().Pump();
    capture.Window().PrintLine("진행시간: 2.345");
    EXPECT_EQ(capture.Output(),
              "COM3: 다운로드 중...\n"
              "COM3: 10% (0 s)\n"
              "COM3: 33% (0 s)\n"
              "COM3: 100% (0 s)\n"
              "COM3: 검사 중...\n"
              "COM3: 50% (2 s)\n"
              "COM3: 100% (2 s)\n"
              "COM3: 다운로드 완료!\n"
              "COM3: 진행시간: 2.345\n");

    // On a terminal the board draws: the port's window writes nothing and keeps what it was shown.
    CConsoleWindow silent(nullptr, false);
    PlayRun(silent);
    EXPECT_TRUE(silent.Pump());
    silent.Finish();
    EXPECT_EQ(silent.Status(), "다운로드 완료!");
    EXPECT_EQ(silent.ProgressPos(), 100);
}

TEST(GangBoard, OneLinePerPortRedrawnInPlaceOnlyWhenSomethingChanged)
{
    char* pBuffer = nullptr;
    size_t nSize = 0;
    std::FILE* pFile = ::open_memstream(&pBuffer, &nSize);
    {
        CGangBoard board(pFile);
        board.Draw({"COM1  -  연결중...  0%  0 s", "COM2  -  연결중...  0%  0 s"});
        board.Draw({"COM1  -  연결중...  0%  0 s", "COM2  -  연결중...  0%  0 s"});
        board.Draw({"COM1  -  다운로드 중...  40%  1 s", "COM2  -  연결할 수 없습니다!"});
    }
    std::fflush(pFile);
    EXPECT_EQ(std::string(pBuffer, nSize),
              "\r\033[KCOM1  -  연결중...  0%  0 s\n\r\033[KCOM2  -  연결중...  0%  0 s\n"
              "\033[2A\r\033[KCOM1  -  다운로드 중...  40%  1 s\n\r\033[KCOM2  -  연결할 수 없습니다!\n");
    std::fclose(pFile);
    std::free(pBuffer);
}

TEST(ConsoleWindow, CountIsPrintedOnlyWhenItIsKept)
{
    CConsoleCapture capture(false);
    capture.Window().PrintCount(true);
    capture.Window().ShowCount(8);
    capture.Window().Pump();
    EXPECT_EQ(capture.Output(), "갯수: 8\n");
}

TEST(ConsoleWindow, TerminalRedrawsOneBarPerPumpInPlace)
{
    CConsoleCapture capture(true);
    PlayRun(capture.Window());
    capture.Window().Pump();
    std::string strOut = capture.Output();
    // Texts still come as lines of their own; progress never does.
    EXPECT_NE(strOut.find("다운로드 중...\n"), std::string::npos);
    EXPECT_NE(strOut.find("다운로드 완료!\n"), std::string::npos);
    EXPECT_EQ(strOut.find("% ("), std::string::npos);
    EXPECT_NE(strOut.find('\a'), std::string::npos) << "the beep reaches the terminal";
    // The whole queue was shown with a single bar at its end, drawn over the current line.
    EXPECT_EQ(strOut.rfind("\r\033[K["), strOut.find("\r\033[K["));
    EXPECT_NE(strOut.find("[##############################] 100%  진행시간: 2 s"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.back(), 's') << "the cursor stays at the end of the bar";

    capture.Window().ShowStatus("끝");
    capture.Window().Pump();
    capture.Window().Finish();
    std::string strMore = capture.Output().substr(strOut.size());
    EXPECT_EQ(strMore.substr(0, 4), "\r\033[K") << "a text first wipes the bar";
    EXPECT_EQ(strMore.substr(4, strlen("끝\n")), "끝\n");
    EXPECT_EQ(strMore.back(), '\n') << "Finish leaves the bar on a line of its own";
}

TEST(ConsoleWindow, NoBarBeforeTheRunSetsItsRange)
{
    CConsoleCapture capture(true);
    capture.Window().ShowProgress(0);
    capture.Window().ShowStatus("포트를 열 수 없습니다!");
    capture.Window().Pump();
    capture.Window().Finish();
    EXPECT_EQ(capture.Output(), "포트를 열 수 없습니다!\n");
}

// The one decoding the console, the Qt window and the tests' recorder share.
TEST(ProgressMessage, DecodesWhatTheBarIsSent)
{
    const struct
    {
        unsigned nMsg;
        uintptr_t wParam;
        intptr_t lParam;
        CProgressMessage::EKind eKind;
        int nLow, nHigh, nPos;
    } cases[] = {
        {PBM_SETRANGE, 0, MakeRange(0, 100), CProgressMessage::Range, 0, 100, 0},
        {PBM_SETRANGE, 0, MakeRange(7, 65535), CProgressMessage::Range, 7, 65535, 0},
        {PBM_SETPOS, 42, 0, CProgressMessage::Pos, 0, 0, 42},
        {PBM_SETPOS, 100, MakeRange(0, 5), CProgressMessage::Pos, 0, 0, 100},
        {0x400, 3, 4, CProgressMessage::None, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const CProgressMessage message = CProgressMessage::Decode(c.nMsg, c.wParam, c.lParam);
        EXPECT_EQ(message.eKind, c.eKind) << c.nMsg;
        EXPECT_EQ(message.nLow, c.nLow) << c.nMsg;
        EXPECT_EQ(message.nHigh, c.nHigh) << c.nMsg;
        EXPECT_EQ(message.nPos, c.nPos) << c.nMsg;
    }
}

}  // namespace
