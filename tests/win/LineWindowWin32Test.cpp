// The Windows program's line window, driven from outside: Quorvel.exe
// (QUORVEL_EXE) started with --line beside a Quorvel.ini naming two ports,
// the simulated chip behind QUORVEL_CHIP_PORT and one behind the next port
// that NACKs its erase. "모두 다운로드" ends one tile done in green and the
// other red with its text; the count and the record take both. The tests of
// this suite run in order on the one running program.
#include "base/SystemHeadersWin32.h"
#include "base/TextCodingWin32.h"
#include "res/LineDialogTemplate.h"
#include "store/RecordStore.h"

#include "ProgramWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const wchar_t* const CAPTION = L"Quorvel 1.1 - 라인";

// The pixels of colour clr the control shows on the screen.
int PixelsOfColour(HWND hItem, COLORREF clr)
{
    RECT rect;
    GetWindowRect(hItem, &rect);
    HDC hScreen = GetDC(nullptr);
    int nFound = 0;
    for (LONG y = rect.top; y < rect.bottom; ++y)
        for (LONG x = rect.left; x < rect.right; ++x)
            nFound += GetPixel(hScreen, x, y) == clr ? 1 : 0;
    ReleaseDC(nullptr, hScreen);
    return nFound;
}

class LineWindowWin32 : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_nPort = _wtoi(Environment(L"QUORVEL_CHIP_PORT").c_str() + 3);
        fs::path exe = FullPath(Environment(L"QUORVEL_EXE"));
        fs::path image = FullPath(Environment(L"QUORVEL_IMAGE"));
        ASSERT_TRUE(fs::exists(exe) && fs::exists(image) && s_nPort > 0)
            << "run with QUORVEL_EXE, QUORVEL_IMAGE and QUORVEL_CHIP_PORT set";

        s_folder = fs::temp_directory_path() / ("quorvel-line-" + std::to_string(GetTickCount()));
        fs::create_directories(s_folder);
        fs::copy_file(exe, s_folder / L"Quorvel.exe");
        fs::copy_file(image, s_folder / L"app.bin");
        s_record = s_folder / L"line.db";
        const std::string strIni = "[setup]\r\nfile=" + *WideToAnsi((s_folder / L"app.bin").wstring()) +
                                   "\r\ncount=0\r\nverify=1\r\nprotection=0\r\nrecord=" +
                                   *WideToAnsi(s_record.wstring()) + "\r\n[line]\r\nports=COM" +
                                   std::to_string(s_nPort) + ",COM" + std::to_string(s_nPort + 1) + "\r\n";
        std::ofstream(s_folder / L"Quorvel.ini", std::ios::binary) << strIni;

        std::wstring strCommand = L"\"" + (s_folder / L"Quorvel.exe").wstring() + L"\" --line";
        ASSERT_TRUE(s_program.Start(strCommand, CAPTION));
        s_hDlg = s_program.Dialog();
    }

    static void TearDownTestSuite()
    {
        s_program.Stop();
        std::error_code error;
        fs::remove_all(s_folder, error);
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_hDlg && IsWindow(s_hDlg)) << "the window is gone";
    }

    static std::string Settings() { return ReadAnsiFile(s_folder / L"Quorvel.ini"); }

    static inline CProgramWindow s_program;
    static inline HWND s_hDlg = nullptr;
    static inline fs::path s_folder;
    static inline fs::path s_record;
    static inline int s_nPort = 0;
};

TEST_F(LineWindowWin32, ShowsOneTilePerPortOfTheSettings)
{
    for (int nTile : {0, 1}) {
        const std::string strPort = "COM" + std::to_string(s_nPort + nTile);
        EXPECT_EQ(ItemText(s_hDlg, TileItemId(nTile, TILE_FRAME)), std::to_string(nTile + 1) + ": " + strPort);
        EXPECT_EQ(SendDlgItemMessageW(s_hDlg, TileItemId(nTile, TILE_PORT), CB_GETCURSEL, 0, 0), s_nPort + nTile - 1);
    }
    EXPECT_EQ(GetDlgItem(s_hDlg, TileItemId(2, TILE_FRAME)), nullptr) << "no third tile";
    EXPECT_EQ(ItemText(s_hDlg, IDC_DOWNLOAD_ALL), "모두 다운로드");
}

TEST_F(LineWindowWin32, DownloadAllEndsOneTileDoneAndTheOtherRedWithItsText)
{
    PostMessageW(GetDlgItem(s_hDlg, IDC_DOWNLOAD_ALL), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([] {
        return !ItemText(s_hDlg, TileItemId(0, TILE_RESULT)).empty() && !ItemText(s_hDlg, TileItemId(1, TILE_RESULT)).empty();
    }, 60000)) << ItemText(s_hDlg, TileItemId(0, TILE_STEP)) << " / " << ItemText(s_hDlg, TileItemId(1, TILE_STEP));
    EXPECT_EQ(ItemText(s_hDlg, TileItemId(0, TILE_RESULT)), "다운로드 완료!");
    EXPECT_EQ(ItemText(s_hDlg, TileItemId(1, TILE_RESULT)), "지우기 실패!");
    EXPECT_TRUE(WaitFor([] { return ItemText(s_hDlg, IDC_COUNT) == "1"; }, 5000)) << ItemText(s_hDlg, IDC_COUNT);
    EXPECT_NE(Settings().find("count=1\r\n"), std::string::npos) << Settings();

    SetForegroundWindow(s_hDlg);
    RedrawWindow(s_hDlg, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    EXPECT_GT(PixelsOfColour(GetDlgItem(s_hDlg, TileItemId(0, TILE_RESULT)), RGB(0, 140, 0)), 0) << "done in green";
    EXPECT_GT(PixelsOfColour(GetDlgItem(s_hDlg, TileItemId(1, TILE_RESULT)), RGB(210, 0, 0)), 0) << "failed in red";
    EXPECT_EQ(PixelsOfColour(GetDlgItem(s_hDlg, TileItemId(0, TILE_RESULT)), RGB(210, 0, 0)), 0);

    std::string strError;
    std::unique_ptr<CDownloadRecord> pRecord = OpenDownloadRecordForReading(WideToUtf8(s_record.wstring()), strError);
    ASSERT_TRUE(pRecord) << strError;
    CRecordReport report;
    ASSERT_TRUE(pRecord->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 1u);
    EXPECT_EQ(report.days[0].nDownloads, 2);
    EXPECT_EQ(report.days[0].nSuccesses, 1);
    EXPECT_EQ(report.days[0].nFailures, 1);
}

// The close box asks as the main window does; yes ends the program, which
// keeps the window's ports and place.
TEST_F(LineWindowWin32, ClosingAsksAndKeepsTheWindowsPortsAndPlace)
{
    PostMessageW(s_hDlg, WM_CLOSE, 0, 0);
    HWND hBox = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (hBox = FindOwnedDialog(s_hDlg)) != nullptr; }, 20000));
    EXPECT_EQ(ItemText(hBox, 0xFFFF), "종료하시겠습니까?");
    PostMessageW(hBox, WM_COMMAND, IDYES, 0);
    ASSERT_EQ(WaitForSingleObject(s_program.Process(), 20000), WAIT_OBJECT_0);
    const std::string strSettings = Settings();
    EXPECT_NE(strSettings.find("[line]"), std::string::npos) << strSettings;
    EXPECT_NE(strSettings.find("x="), std::string::npos) << strSettings;
    EXPECT_NE(strSettings.find("columns=2"), std::string::npos) << strSettings;
}

}  // namespace
