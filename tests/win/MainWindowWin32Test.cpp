// The Windows program itself, driven from outside as an operator would:
// Quorvel.exe (QUORVEL_EXE) copied into a folder of its own beside a
// Quorvel.ini in the ANSI code page naming a Korean image file; its window
// checked against the template; a download from the Download button to the
// simulated chip behind QUORVEL_CHIP_PORT; the file chooser; the closing
// question. A screenshot of the window goes to QUORVEL_SCREENSHOT.
// The tests of this suite run in order on the one running program.
#include "base/TextCodingWin32.h"
#include "image/ImageCode.h"
#include "link/PortList.h"
#include "res/DialogTemplate.h"
#include "res/Resource.h"
#include "base/SystemHeadersWin32.h"

#include "PngFile.h"
#include "ProgramWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

const wchar_t* const CAPTION = L"Quorvel 1.1";

// The dialog manager's units of the template's font, measured here as it
// measures them: the window belongs to another process.
class CDialogUnits
{
public:
    explicit CDialogUnits(const CDialogTemplate& tmpl)
    {
        HDC hDC = GetDC(nullptr);
        HFONT hFont = CreateFontW(-MulDiv(tmpl.nPointSize, GetDeviceCaps(hDC, LOGPIXELSY), 72), 0, 0, 0, FW_DONTCARE,
                                  FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Utf8ToWide(tmpl.pszFontFace).c_str());
        HGDIOBJ hOld = SelectObject(hDC, hFont);
        TEXTMETRICW metrics;
        GetTextMetricsW(hDC, &metrics);
        const wchar_t* pszAlphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        SIZE extent;
        GetTextExtentPoint32W(hDC, pszAlphabet, 52, &extent);
        m_nBaseX = (extent.cx / 26 + 1) / 2;
        m_nBaseY = metrics.tmHeight;
        SelectObject(hDC, hOld);
        DeleteObject(hFont);
        ReleaseDC(nullptr, hDC);
    }
    // Place and size are mapped each on its own, as the dialog manager does.
    RECT Map(int x, int y, int cx, int cy) const
    {
        int nLeft = MulDiv(x, m_nBaseX, 4);
        int nTop = MulDiv(y, m_nBaseY, 8);
        return {nLeft, nTop, nLeft + MulDiv(cx, m_nBaseX, 4), nTop + MulDiv(cy, m_nBaseY, 8)};
    }

private:
    int m_nBaseX;
    int m_nBaseY;
};

std::wstring ClassOf(EDlgItemKind eKind)
{
    switch (eKind) {
    case EDlgItemKind::Button: return L"Button";
    case EDlgItemKind::Edit: return L"Edit";
    case EDlgItemKind::Static: return L"Static";
    case EDlgItemKind::ComboBox: return L"ComboBox";
    case EDlgItemKind::Progress: return L"msctls_progress32";
    }
    return {};
}

// The window's pixels as they are on the screen.
bool SaveScreenshot(HWND hWnd, const std::wstring& strPath)
{
    RECT rect;
    GetWindowRect(hWnd, &rect);
    int nWidth = rect.right - rect.left;
    int nHeight = rect.bottom - rect.top;
    HDC hScreen = GetDC(nullptr);
    HDC hMemory = CreateCompatibleDC(hScreen);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), nWidth, -nHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
    BitBlt(hMemory, 0, 0, nWidth, nHeight, hScreen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    std::vector<uint8_t> rgb;
    const auto* pPixels = static_cast<const uint8_t*>(pBits);
    for (int i = 0; i < nWidth * nHeight; ++i)
        rgb.insert(rgb.end(), {pPixels[i * 4 + 2], pPixels[i * 4 + 1], pPixels[i * 4]});
    SelectObject(hMemory, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
    return WritePngFile(fs::path(strPath).string(), rgb, static_cast<uint32_t>(nWidth), static_cast<uint32_t>(nHeight));
}

class MainWindowWin32 : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_nPort = _wtoi(Environment(L"QUORVEL_CHIP_PORT").c_str() + 3);
        fs::path exe = FullPath(Environment(L"QUORVEL_EXE"));
        fs::path image = FullPath(Environment(L"QUORVEL_IMAGE"));
        ASSERT_TRUE(fs::exists(exe) && fs::exists(image) && s_nPort > 0)
            << "run with QUORVEL_EXE, QUORVEL_IMAGE and QUORVEL_CHIP_PORT set";

        s_folder = fs::temp_directory_path() / ("quorvel-window-" + std::to_string(GetTickCount()));
        fs::create_directories(s_folder);
        fs::copy_file(exe, s_folder / L"Quorvel.exe");
        s_image = s_folder / L"펌웨어.bin";
        fs::copy_file(image, s_image);
        std::ifstream in(s_image, std::ios::binary);
        s_bytes.assign(std::istreambuf_iterator<char>(in), {});

        // The settings as the Windows program of old left them: ANSI, CRLF.
        std::string strIni = "[setup]\r\nfile=" + *WideToAnsi(s_image.wstring()) +
                             "\r\nport=" + std::to_string(s_nPort) + "\r\ncount=0\r\nverify=1\r\n";
        std::ofstream(s_folder / L"Quorvel.ini", std::ios::binary) << strIni;

        // Started from another folder: the settings are found beside the .exe.
        std::wstring strCommand = L"\"" + (s_folder / L"Quorvel.exe").wstring() + L"\"";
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
    static inline fs::path s_image;
    static inline std::string s_bytes;
    static inline int s_nPort = 0;
};

TEST_F(MainWindowWin32, IsTheFixedDialogOfTheTemplateInItsFontsUnits)
{
    const CDialogTemplate& tmpl = *FindDialogTemplate(IDD_MAIN);
    EXPECT_EQ(WindowText(s_hDlg), CAPTION);
    LONG nStyle = GetWindowLongW(s_hDlg, GWL_STYLE);
    EXPECT_EQ(nStyle & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(nStyle & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(GetWindowLongW(s_hDlg, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // In units of the 9-point face of the template.
    RECT client = CDialogUnits(tmpl).Map(0, 0, tmpl.cx, tmpl.cy);
    RECT actual;
    GetClientRect(s_hDlg, &actual);
    EXPECT_EQ(actual.right, client.right);
    EXPECT_EQ(actual.bottom, client.bottom);

}

// Every control in template order (the z-order): its class, place, size,
// style and text; the texts the program writes at start in their stead.
TEST_F(MainWindowWin32, ShowsEveryControlAtItsPlaceWithItsText)
{
    char szSize[64], szCode[32];
    std::snprintf(szSize, sizeof szSize, "크기: %s 바이트", FormatThousands(static_cast<int32_t>(s_bytes.size())).c_str());
    std::snprintf(szCode, sizeof szCode, "코드: %04X",
                  ImageCode16(reinterpret_cast<const uint8_t*>(s_bytes.data()), static_cast<int32_t>(s_bytes.size())));
    const std::map<int, std::string> startTexts = {
        {IDC_FILE_PATH, WideToUtf8(s_image.wstring())}, {IDC_COUNT, "0"}, {IDC_ELAPSED, ""},
        {IDC_SIZE, szSize}, {IDC_CODE, szCode}};

    const CDialogTemplate& tmpl = *FindDialogTemplate(IDD_MAIN);
    const CDialogUnits units(tmpl);
    HWND hItem = GetWindow(s_hDlg, GW_CHILD);
    for (const CDlgItemTemplate& item : tmpl.items) {
        SCOPED_TRACE(std::string("control ") + std::to_string(item.nId) + " \"" + item.pszText + "\"");
        ASSERT_NE(hItem, nullptr);
        EXPECT_EQ(GetDlgCtrlID(hItem) & 0xFFFF, item.nId & 0xFFFF);
        EXPECT_EQ(ClassName(hItem), ClassOf(item.eKind));
        // The system takes WS_VSCROLL of a combo box for its list, draws the
        // border of an edit control as a sunken edge, and a themed progress
        // bar draws a frame of its own in place of WS_BORDER.
        const uint32_t nStyle = static_cast<uint32_t>(GetWindowLongW(hItem, GWL_STYLE));
        const uint32_t nKept = item.dwStyle & ~(WS_VSCROLL | WS_BORDER);
        EXPECT_EQ(nStyle & nKept, nKept);
        if (item.eKind == EDlgItemKind::Edit) {
            EXPECT_TRUE((nStyle & WS_BORDER) || (GetWindowLongW(hItem, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
        }

        RECT expected = units.Map(item.x, item.y, item.cx, item.cy);
        RECT actual;
        GetWindowRect(hItem, &actual);
        MapWindowPoints(HWND_DESKTOP, s_hDlg, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right, expected.right);
        // A closed drop-down list is one line high; the template's height includes the list.
        if (item.eKind != EDlgItemKind::ComboBox) {
            EXPECT_EQ(actual.bottom, expected.bottom);
        }

        auto start = startTexts.find(item.nId);
        if (item.nId == IDC_CLOCK) {
            EXPECT_EQ(WideToUtf8(WindowText(hItem)).substr(0, 6), "00:00:");
        } else if (item.eKind != EDlgItemKind::ComboBox) {
            EXPECT_EQ(WideToUtf8(WindowText(hItem)), start != startTexts.end() ? start->second : item.pszText);
        }
        hItem = GetWindow(hItem, GW_HWNDNEXT);
    }
    EXPECT_EQ(hItem, nullptr) << "a control that is not in the template";
}

TEST_F(MainWindowWin32, OffersComOneToNineWithTheStoredPortAndTheStoredOptions)
{
    HWND hPort = GetDlgItem(s_hDlg, IDC_PORT);
    // The COM ports of the prefix follow COM1..COM9.
    const auto nDevices = static_cast<LRESULT>(ListSerialPorts().size());
    ASSERT_EQ(SendMessageW(hPort, CB_GETCOUNT, 0, 0), 9 + nDevices);
    for (int i = 0; i < 9; ++i) {
        wchar_t szItem[16] = L"";
        SendMessageW(hPort, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(szItem));
        EXPECT_EQ(std::wstring(szItem), L"COM" + std::to_wstring(i + 1));
    }
    EXPECT_EQ(SendMessageW(hPort, CB_GETCURSEL, 0, 0), s_nPort - 1);

    // Dropping the list lists the devices again (CBN_DROPDOWN); the choice stays.
    SendMessageW(hPort, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_EQ(SendMessageW(hPort, CB_GETCOUNT, 0, 0), 9 + nDevices);
    EXPECT_EQ(SendMessageW(hPort, CB_GETCURSEL, 0, 0), s_nPort - 1);
    SendMessageW(hPort, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(IsDlgButtonChecked(s_hDlg, IDC_VERIFY), BST_CHECKED);
    for (int nId : {IDC_PROTECT, IDC_UNLOCK, IDC_RUN_TARGET})
        EXPECT_EQ(IsDlgButtonChecked(s_hDlg, nId), BST_UNCHECKED) << nId;
}

TEST_F(MainWindowWin32, ADownloadFromTheDownloadButtonEndsDoneAndCountsInTheSettings)
{
    PostMessageW(GetDlgItem(s_hDlg, IDC_DOWNLOAD), BM_CLICK, 0, 0);
    // "다운로드 완료!" shows twice, before and after the count is stored; the
    // run's last write is its final time.
    ASSERT_TRUE(WaitFor([] { return ItemText(s_hDlg, IDC_ELAPSED).find('.') != std::string::npos; }, 60000))
        << "status: " << ItemText(s_hDlg, IDC_STATUS);
    EXPECT_EQ(ItemText(s_hDlg, IDC_STATUS), "다운로드 완료!");
    EXPECT_EQ(SendMessageW(GetDlgItem(s_hDlg, IDC_PROGRESS), PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(ItemText(s_hDlg, IDC_COUNT), "1");
    EXPECT_NE(ItemText(s_hDlg, IDC_ELAPSED).find('.'), std::string::npos) << ItemText(s_hDlg, IDC_ELAPSED);
    EXPECT_NE(Settings().find("count=1\r\n"), std::string::npos) << Settings();

    std::wstring strShot = Environment(L"QUORVEL_SCREENSHOT");
    if (!strShot.empty()) {
        SetForegroundWindow(s_hDlg);
        UpdateWindow(s_hDlg);
        Sleep(500);
        EXPECT_TRUE(SaveScreenshot(s_hDlg, FullPath(strShot)));
    }
}

// Activation other than by a click reloads the file and shows its size and
// code; a click does not.
TEST_F(MainWindowWin32, AKeyboardActivationReloadsTheImageAndAClickDoesNot)
{
    const std::string strBefore = ItemText(s_hDlg, IDC_SIZE);
    std::ofstream(s_image, std::ios::binary | std::ios::app) << "four";
    char szGrown[64];
    std::snprintf(szGrown, sizeof szGrown, "크기: %s 바이트",
                  FormatThousands(static_cast<int32_t>(s_bytes.size() + 4)).c_str());

    SendMessageW(s_hDlg, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
    EXPECT_EQ(ItemText(s_hDlg, IDC_SIZE), strBefore);
    SendMessageW(s_hDlg, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    EXPECT_EQ(ItemText(s_hDlg, IDC_SIZE), szGrown);
    EXPECT_NE(ItemText(s_hDlg, IDC_CODE), "코드: ???");
}

// A typed name of a file that does not exist is taken, shown and stored,
// and its load reports that it cannot be opened. (The ".bin" added to a name
// typed without extension is the system dialog's; wine 8 does not add it.)
TEST_F(MainWindowWin32, TheFileChooserTakesATypedNameOfAFileThatDoesNotExist)
{
    PostMessageW(GetDlgItem(s_hDlg, IDC_OPEN), BM_CLICK, 0, 0);
    HWND hChooser = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (hChooser = FindOwnedDialog(s_hDlg)) != nullptr; }, 20000));
    EXPECT_FALSE(IsWindowEnabled(s_hDlg)) << "the window is disabled while the chooser is open";

    const fs::path typed = s_folder / L"새이미지.bin";
    HWND hName = GetDlgItem(hChooser, cmb13);
    if (!hName)
        hName = GetDlgItem(hChooser, edt1);
    ASSERT_NE(hName, nullptr);
    SetWindowTextW(hName, typed.wstring().c_str());
    PostMessageW(hChooser, WM_COMMAND, IDOK, 0);

    const std::string strChosen = WideToUtf8(typed.wstring());
    ASSERT_TRUE(WaitFor([&] { return ItemText(s_hDlg, IDC_FILE_PATH) == strChosen; }, 20000))
        << ItemText(s_hDlg, IDC_FILE_PATH);
    EXPECT_TRUE(WaitFor([] { return IsWindowEnabled(s_hDlg) != FALSE; }, 5000));
    EXPECT_EQ(ItemText(s_hDlg, IDC_STATUS), "파일을 열 수 없습니다!");
    EXPECT_NE(Settings().find("file=" + strChosen + "\r\n"), std::string::npos) << Settings();
}

// The close box asks first: No keeps the window, Yes ends the program,
// which leaves the count in the settings.
TEST_F(MainWindowWin32, ClosingAsksAndOnlyYesEndsTheProgram)
{
    for (int nAnswer : {IDNO, IDYES}) {
        PostMessageW(s_hDlg, WM_CLOSE, 0, 0);
        HWND hBox = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (hBox = FindOwnedDialog(s_hDlg)) != nullptr; }, 20000));
        EXPECT_EQ(WindowText(hBox), L"Quorvel");
        EXPECT_EQ(WideToUtf8(WindowText(GetDlgItem(hBox, 0xFFFF))), "종료하시겠습니까?");
        PostMessageW(hBox, WM_COMMAND, nAnswer, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(hBox); }, 10000));
        if (nAnswer == IDNO) {
            Sleep(300);
            EXPECT_TRUE(IsWindow(s_hDlg));
        }
    }
    ASSERT_EQ(WaitForSingleObject(s_program.Process(), 20000), WAIT_OBJECT_0);
    EXPECT_NE(Settings().find("count=1\r\n"), std::string::npos) << Settings();
}

} // namespace
