// The engine and a strict bootloader agree: the real download run, through
// RequestDownload, against the simulated chip on a pseudo-terminal.
#include "SimulatedBoard.h"

#include "link/PortName.h"
#include "res/Resource.h"

#include <gtest/gtest.h>


namespace
{
using Texts = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

Bytes Image(size_t nLen)
{
    Bytes image(nLen);
    for (size_t i = 0; i < nLen; ++i)
        image[i] = static_cast<uint8_t>(i * 31 + 7);
    return image;
}

// The image at the start of flash and nothing else written.
testing::AssertionResult FlashHolds(const CBootloader& chip, const Bytes& image)
{
    const std::vector<uint8_t>& flash = chip.Flash().Bytes();
    for (size_t i = 0; i < flash.size(); ++i) {
        uint8_t nWanted = i < image.size() ? image[i] : 0xFF;
        if (flash[i] != nWanted)
            return testing::AssertionFailure() << "flash byte " << i << " is " << int(flash[i]) << ", not " << int(nWanted);
    }
    return testing::AssertionSuccess();
}

// Seconds, a point, three digits of milliseconds: "12.045".
bool IsFinalTime(const std::string& strText)
{
    size_t nPoint = strText.find('.');
    auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
    return nPoint != std::string::npos && digits(strText.substr(0, nPoint)) && strText.size() - nPoint == 4 &&
           digits(strText.substr(nPoint + 1));
}

class DownloadEndToEnd : public testing::Test
{
};

TEST_F(DownloadEndToEnd, ThousandBytesWithVerify)
{
    CSimulatedBoard board({});
    ASSERT_TRUE(board.Ready());
    board.Store().WriteProfileInt("setup", "count", 41);
    Bytes image = Image(1000);
    board.SetImage(image);
    ASSERT_TRUE(board.Download());
    CRecordingWindow& window = board.Window();
    EXPECT_EQ(window.Shown(IDC_STATUS),
              (Texts{"연결중...", "연결중... STM32F10x medium density", "지우는 중...", "지우기 OK!", "다운로드 중...",
                     "검사 중...", "다운로드 완료!", "다운로드 완료!"}))
        << window.Dump();
    EXPECT_EQ(window.ProgressPositions(), (std::vector<int>{0, 25, 51, 76, 100, 25, 51, 76, 100}));
    EXPECT_EQ(window.Beeps(), 1);
    EXPECT_EQ(window.Last(IDC_COUNT), "42");
    EXPECT_EQ(board.Store().GetProfileInt("setup", "count", -1), 42);
    EXPECT_TRUE(IsFinalTime(window.Last(IDC_ELAPSED))) << window.Last(IDC_ELAPSED);
    board.StopChip();
    EXPECT_TRUE(FlashHolds(board.Chip(), image));
    CSimReport report = board.Report();
    EXPECT_EQ(report.frames["write"], 4u);
    EXPECT_EQ(report.frames["read"], 1u + 4u) << "the flash-size register, then the image";
    EXPECT_EQ(report.nNacks, 0u);
    EXPECT_EQ(report.nOverwrites, 0u);
}

// A board that stays in its bootloader between runs: the second and third
// syncs reach a chip that is synchronised already and answer NACK.
TEST_F(DownloadEndToEnd, ThreeDownloadsInARowOnAChipThatStaysInItsBootloader)
{
    CSimulatedBoard board({});
    ASSERT_TRUE(board.Ready());
    board.Store().WriteProfileInt("setup", "count", 41);
    Bytes image = Image(700);
    board.SetImage(image);
    for (int nRun = 1; nRun <= 3; ++nRun) {
        ASSERT_TRUE(board.Download()) << nRun;
        EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!") << nRun << board.Window().Dump();
        EXPECT_TRUE(board.Job().Outcome().bSuccess) << nRun;
        EXPECT_EQ(board.Job().Outcome().nVerified, 700u) << nRun;
    }
    EXPECT_EQ(board.Store().GetProfileInt("setup", "count", -1), 44);
    board.StopChip();
    EXPECT_TRUE(FlashHolds(board.Chip(), image));
    EXPECT_EQ(board.HostCloses(), 3);
    EXPECT_EQ(board.Report().nResets, 0u) << "the chip never left its bootloader";
}

TEST_F(DownloadEndToEnd, AStrayByteBeforeTheSyncAcknowledgeIsSkipped)
{
    CSimulatedBoard board({{"stray"}});
    ASSERT_TRUE(board.Ready());
    Bytes image = Image(300);
    board.SetImage(image);
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!") << board.Window().Dump();
    EXPECT_EQ(board.Window().Shown(IDC_ELAPSED).size(), 6u) << "no sync went unanswered: " << board.Window().Dump();
    board.StopChip();
    EXPECT_TRUE(FlashHolds(board.Chip(), image));
}

TEST_F(DownloadEndToEnd, TwoHundredFiftySevenBytesWithoutVerify)
{
    CSimulatedBoard board({});
    ASSERT_TRUE(board.Ready());
    board.Request().bVerify = false;
    Bytes image = Image(257);
    board.SetImage(image);
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!");
    EXPECT_EQ(board.Window().ProgressPositions(), (std::vector<int>{0, 99, 100}));
    board.StopChip();
    EXPECT_TRUE(FlashHolds(board.Chip(), image)) << "the last block is padded with erased bytes";
    CSimReport report = board.Report();
    EXPECT_EQ(report.frames["write"], 2u);
    EXPECT_EQ(report.frames["read"], 1u) << "only the flash-size register";
}

TEST_F(DownloadEndToEnd, RunStartsTheProgramAtTheFlash)
{
    CSimulatedBoard board({});
    ASSERT_TRUE(board.Ready());
    board.Request().bRunTarget = true;
    board.SetImage(Image(600));
    ASSERT_TRUE(board.Download());
    Texts shown = board.Window().Shown(IDC_STATUS);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "MCU 실행...");
    EXPECT_EQ(shown.back(), "다운로드 완료!");
    board.StopChip();
    EXPECT_EQ(board.Chip().Stats().goAddress, 0x08000000u);
    EXPECT_TRUE(board.Chip().HasLeftBootloader());
}

TEST_F(DownloadEndToEnd, ProtectLeavesTheChipProtected)
{
    CSimulatedBoard board({});
    ASSERT_TRUE(board.Ready());
    board.Request().bProtect = true;
    Bytes image = Image(700);
    board.SetImage(image);
    ASSERT_TRUE(board.Download());
    Texts shown = board.Window().Shown(IDC_STATUS);
    EXPECT_EQ(Texts(shown.end() - 3, shown.end()), (Texts{"다운로드 완료!", "프로텍션 중...", "다운로드,프로텍션 완료!"}));
    EXPECT_EQ(board.Window().Beeps(), 1);
    board.StopChip();
    EXPECT_TRUE(board.Chip().IsProtected());
    EXPECT_EQ(board.Chip().Stats().nResets, 1u);
    EXPECT_TRUE(FlashHolds(board.Chip(), image));
}

// The chip resets after Readout Protect and forgets the sync, so the Go
// frames that follow at once reach a chip that ignores them: the run still
// succeeds, and the program does not start.
TEST_F(DownloadEndToEnd, ProtectThenRunCannotStartTheProgram)
{
    CSimulatedBoard board({});
    ASSERT_TRUE(board.Ready());
    board.Request().bProtect = true;
    board.Request().bRunTarget = true;
    board.SetImage(Image(300));
    ASSERT_TRUE(board.Download());
    Texts shown = board.Window().Shown(IDC_STATUS);
    EXPECT_EQ(Texts(shown.end() - 4, shown.end()),
              (Texts{"MCU 실행 실패!", "MCU 실행 실패2!", "MCU 실행...", "다운로드,프로텍션 완료!"}));
    EXPECT_EQ(board.Window().Beeps(), 1);
    board.StopChip();
    EXPECT_FALSE(board.Chip().Stats().goAddress.has_value());
    EXPECT_TRUE(board.Chip().IsProtected());
}

TEST_F(DownloadEndToEnd, UnlockUnprotectsThenPrograms)
{
    CSimulatedBoard board({{}, "f1", true});
    ASSERT_TRUE(board.Ready());
    board.Request().bUnlock = true;
    Bytes image = Image(1000);
    board.SetImage(image);
    ASSERT_TRUE(board.Download());
    Texts shown = board.Window().Shown(IDC_STATUS);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(Texts(shown.begin(), shown.begin() + 4), (Texts{"연결중...", "프로텍션 해제 중...", "프로텍션 해제 완료", "연결중..."}));
    EXPECT_EQ(shown.back(), "다운로드 완료!");
    board.StopChip();
    EXPECT_FALSE(board.Chip().IsProtected());
    EXPECT_TRUE(FlashHolds(board.Chip(), image));
}

TEST_F(DownloadEndToEnd, AFirstSyncLostIsTriedAgain)
{
    CSimulatedBoard board({{"silence:sync:1"}});
    ASSERT_TRUE(board.Ready());
    Bytes image = Image(100);
    board.SetImage(image);
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!");
    board.StopChip();
    EXPECT_TRUE(FlashHolds(board.Chip(), image));
}

TEST_F(DownloadEndToEnd, GoRefusedStillSucceeds)
{
    // After a refused Go command the address frame is no command either: refused too.
    const struct
    {
        const char* pszFault;
        Texts shown;
    } cases[] = {
        {"nack:go", {"MCU 실행 실패!", "MCU 실행 실패2!", "MCU 실행...", "다운로드 완료!"}},
        {"nack:go.addr", {"다운로드 완료!", "MCU 실행 실패2!", "MCU 실행...", "다운로드 완료!"}},
    };
    for (const auto& c : cases) {
        CSimulatedBoard board({{c.pszFault}});
        ASSERT_TRUE(board.Ready());
        board.Request().bRunTarget = true;
        board.SetImage(Image(10));
        ASSERT_TRUE(board.Download());
        Texts shown = board.Window().Shown(IDC_STATUS);
        EXPECT_EQ(Texts(shown.end() - 4, shown.end()), c.shown) << c.pszFault;
        EXPECT_EQ(board.Window().Beeps(), 1) << c.pszFault;
    }
}

struct CFailureCase
{
    std::vector<std::string> faults;
    const char* pszText;
    bool bUnlock = false;
    bool bProtect = false;
    const char* pszFamily = "f1";
    bool bProtectedChip = false;
};

// Every failure text of programming, unprotect and the run, each from the
// fault that provokes it: three beeps, the bar back at 0, the count unchanged.
TEST_F(DownloadEndToEnd, EveryFailureTextFromItsFault)
{
    const CFailureCase cases[] = {
        {{"dead"}, "연결할 수 없습니다!"},
        {{"nack:erase"}, "지우기 실패!"},
        {{"nack:erase.code"}, "지우기 실패!"},
        {{"late-erase:700"}, "지우기 실패!"},
        {{}, "디바이스가 잠겨 있습니다!", false, false, "f1", true},
        {{}, "디바이스가 잠겨 있습니다!", false, false, "f4", true},
        {{"nack:extended_erase"}, "지우기 실패!", false, false, "f4"},
        {{"nack:get"}, "칩을 알아볼 수 없습니다!"},
        {{"nack:get_id"}, "칩을 알아볼 수 없습니다!"},
        {{"nack:write:1"}, "디바이스가 잠겨 있습니다!"},
        {{"nack:write:2"}, "다운로드 오류!"},
        {{"nack:write.addr:2"}, "체크섬 오류!"},
        {{"nack:write.data:3"}, "다운로드 오류!"},
        {{"stray:write.data:2"}, "다운로드 오류!"},
        // The first Read Memory is the flash-size register's.
        {{"nack:read:2"}, "읽기 오류!"},
        {{"nack:read.addr:3"}, "읽기 체크섬 오류!"},
        {{"nack:read.len:2"}, "읽기 사이즈 오류!"},
        {{"short:2:0"}, "읽기 데이터 오류!"},
        {{"short:2"}, "읽기 데이터 오류!"},
        {{"flip:3"}, "비교 오류!"},
        {{"nack:readout_protect"}, "프로텍션 명령 오류!", false, true},
        {{"silence:readout_protect.done"}, "프로텍션 응답 오류!", false, true},
        {{"nack:readout_protect.done"}, "프로텍션 실행 오류!", false, true},
        {{"dead"}, "연결할 수 없습니다!", true},
        {{"nack:readout_unprotect"}, "프로텍션 해제 명령 오류!", true, false, "f1", true},
        {{"silence:readout_unprotect.done"}, "프로텍션 해제 실행 오류!", true, false, "f1", true},
        {{"nack:readout_unprotect.done"}, "프로텍션 해제 실행 오류!", true, false, "f1", true},
    };
    for (const CFailureCase& c : cases) {
        std::string strCase = (c.faults.empty() ? std::string(c.pszFamily) : c.faults[0]) + " -> " + c.pszText;
        CSimulatedBoard board({c.faults, c.pszFamily, c.bProtectedChip});
        ASSERT_TRUE(board.Ready()) << strCase;
        board.Store().WriteProfileInt("setup", "count", 41);
        board.Request().bUnlock = c.bUnlock;
        board.Request().bProtect = c.bProtect;
        board.SetImage(Image(1000));
        ASSERT_TRUE(board.Download()) << strCase << ": the run did not end";
        CRecordingWindow& window = board.Window();
        EXPECT_EQ(window.Last(IDC_STATUS), c.pszText) << strCase << "\n" << window.Dump();
        EXPECT_EQ(window.Beeps(), 3) << strCase;
        EXPECT_EQ(window.Shown(IDC_COUNT), Texts{}) << strCase;
        EXPECT_EQ(board.Store().GetProfileInt("setup", "count", -1), 41) << strCase;
        EXPECT_EQ(board.Counter().Current(), 41) << strCase;
        std::vector<int> positions = window.ProgressPositions();
        EXPECT_TRUE(positions.empty() || positions.back() == 0) << strCase;
        // An unprotect that failed ends the run before the final time.
        EXPECT_EQ(IsFinalTime(window.Last(IDC_ELAPSED)), !c.bUnlock) << strCase << ": " << window.Last(IDC_ELAPSED);
    }
}

TEST_F(DownloadEndToEnd, APortThatCannotOpenAndAnEmptyImage)
{
    CSimulatedBoard board({});
    ASSERT_TRUE(board.Ready());
    board.Ports().Set("COM2", board.Dir() + "/no-such-port");
    board.Request().strPort = "COM2";
    board.SetImage(Image(10));
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "포트를 열 수 없습니다!");

    board.Window().Clear();
    board.Request().strPort = "COM1";
    board.SetImage({});
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "데이터가 없습니다!");
    EXPECT_EQ(board.Window().Beeps(), 3);
    board.StopChip();
    EXPECT_EQ(board.Report().nBytesFromHost, 0u) << "nothing is sent for an empty image";
    EXPECT_EQ(board.Counter().Current(), 0) << "nothing counted";
}

TEST_F(DownloadEndToEnd, TheCountGrowsAndIsStoredOnlyOnSuccess)
{
    // A fresh board each time the port closes; the fifth Write Memory data
    // frame (the first block of the third run) is refused.
    CSimulatedBoard board({{"nack:write.data:5"}, "f1", false, true});
    ASSERT_TRUE(board.Ready());
    board.Store().WriteProfileInt("setup", "count", 41);
    board.SetImage(Image(257));
    for (int nRun = 1; nRun <= 3; ++nRun) {
        board.Window().Clear();
        ASSERT_TRUE(board.Download()) << "run " << nRun;
        int nExpected = nRun <= 2 ? 41 + nRun : 43;
        EXPECT_EQ(board.Window().Last(IDC_STATUS), nRun <= 2 ? "다운로드 완료!" : "다운로드 오류!") << "run " << nRun;
        EXPECT_EQ(board.Counter().Current(), nExpected) << "run " << nRun;
        EXPECT_EQ(board.Store().GetProfileInt("setup", "count", -1), nExpected) << "run " << nRun;
        EXPECT_EQ(board.Window().Last(IDC_COUNT), nRun <= 2 ? std::to_string(nExpected) : "") << "run " << nRun;
        // Let the simulator see the close before the next run opens the port.
        for (int i = 0; i < 200 && board.HostCloses() < nRun; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(DownloadEndToEnd, AHangUpMidWriteEndsTheRunAtOnce)
{
    // Sync 1 + erase 2 + 2 bytes, a block 2 + 5 + 258: cut 100 bytes into
    // the second block's data.
    CSimulatedBoard board({{"hangup:377"}});
    ASSERT_TRUE(board.Ready());
    board.SetImage(Image(1000));
    ASSERT_TRUE(board.Download(5000)) << "the run hangs";
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 오류!");
    EXPECT_EQ(board.Window().Beeps(), 3);
    EXPECT_LT(board.LastRunTime(), std::chrono::milliseconds(1000));
    EXPECT_EQ(board.Counter().Current(), 0) << "nothing counted";
    board.StopChip();
    EXPECT_TRUE(board.Report().bHungUp);
}
}
