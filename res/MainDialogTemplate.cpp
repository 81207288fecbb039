// IDD_MAIN, the main window, and the items of its port list.
#include "res/DialogTemplate.h"
#include "res/Resource.h"

#include <array>

namespace {

constexpr uint32_t CHILD = WS_CHILD | WS_VISIBLE;

constexpr std::array<CDlgItemTemplate, 23> s_mainItems{{
    {IDC_DOWNLOAD, EDlgItemKind::Button, "다운로드", 259, 136, 56, 21, CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDC_OPEN, EDlgItemKind::Button, "열기...", 279, 20, 37, 17, CHILD | WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_RESET_COUNT, EDlgItemKind::Button, "초기화", 97, 62, 42, 17, CHILD | WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_VERIFY, EDlgItemKind::Button, "비교 검사", 224, 77, 46, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDC_PROTECT, EDlgItemKind::Button, "읽기 방지", 272, 63, 50, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDC_PORT, EDlgItemKind::ComboBox, "", 43, 136, 36, 125, CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST},
    {IDC_STATIC, EDlgItemKind::Button, "바이너리 파일", 7, 7, 317, 34, CHILD | BS_GROUPBOX},
    {IDC_STATIC, EDlgItemKind::Button, "통계", 7, 47, 317, 58, CHILD | BS_GROUPBOX},
    {IDC_STATIC, EDlgItemKind::Button, "다운로드", 7, 115, 317, 58, CHILD | BS_GROUPBOX},
    {IDC_FILE_PATH, EDlgItemKind::Edit, "", 13, 21, 261, 14, CHILD | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
    {IDC_STATIC, EDlgItemKind::Static, "갯수:", 26, 66, 17, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_COUNT, EDlgItemKind::Edit, "", 49, 63, 42, 14, CHILD | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL | ES_CENTER},
    {IDC_STATIC, EDlgItemKind::Static, "포트:", 22, 138, 17, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_PROGRESS, EDlgItemKind::Progress, "Progress1", 98, 142, 156, 10, CHILD | WS_BORDER | PBS_SMOOTH},
    {IDC_STATUS, EDlgItemKind::Static, "준비", 98, 128, 123, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_STATIC, EDlgItemKind::Static, "진행시간:", 99, 157, 31, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_ELAPSED, EDlgItemKind::Static, "...", 141, 157, 37, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_SIZE, EDlgItemKind::Static, "크기:", 149, 63, 71, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_STATIC, EDlgItemKind::Static, "시간:", 26, 87, 17, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_CLOCK, EDlgItemKind::Static, "00:00:00", 51, 87, 65, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_CODE, EDlgItemKind::Static, "코드:", 149, 77, 60, 8, CHILD | WS_GROUP | SS_LEFT},
    {IDC_UNLOCK, EDlgItemKind::Button, "잠김 해제", 224, 63, 46, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDC_RUN_TARGET, EDlgItemKind::Button, "완료후 실행", 272, 77, 50, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
}};

// No sort style: item i is the port COM(i+1).
constexpr std::array<CDlgInitEntry, 9> s_mainInit{{
    {IDC_PORT, "COM1"}, {IDC_PORT, "COM2"}, {IDC_PORT, "COM3"},
    {IDC_PORT, "COM4"}, {IDC_PORT, "COM5"}, {IDC_PORT, "COM6"},
    {IDC_PORT, "COM7"}, {IDC_PORT, "COM8"}, {IDC_PORT, "COM9"},
}};

constexpr CDialogTemplate s_mainDialog{
    IDD_MAIN,
    "Quorvel 1.1",
    0, 0, 331, 183,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW,
    "굴림",
    9,
    s_mainItems,
    s_mainInit,
};

}  // namespace

const CDialogTemplate* FindDialogTemplate(unsigned nId)
{
    return nId == s_mainDialog.nId ? &s_mainDialog : nullptr;
}
