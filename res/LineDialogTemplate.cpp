#include "res/LineDialogTemplate.h"

#include <algorithm>

namespace {

constexpr uint32_t CHILD = WS_CHILD | WS_VISIBLE;
constexpr uint32_t TEXT = CHILD | WS_GROUP | SS_LEFT;
constexpr short MARGIN = 7;
constexpr short TOP_CY = 92;        // the file, the options and the count
constexpr short TILE_CX = 150;
constexpr short TILE_CY = 106;
constexpr short TILE_GAP = 6;
constexpr short MIN_CX = 331;       // as wide as the main window at least

const char* const COM_NAMES[] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};

}  // namespace

CLineDialogTemplate::CLineDialogTemplate(int nTiles, int nColumns)
    : m_nTiles(std::clamp(nTiles, 1, MAX_TILES)), m_nColumns(std::clamp(nColumns, 1, MAX_COLUMNS))
{
    m_nColumns = std::min(m_nColumns, m_nTiles);
    const int nRows = (m_nTiles + m_nColumns - 1) / m_nColumns;
    const short cx = static_cast<short>(std::max<int>(MIN_CX, 2 * MARGIN + m_nColumns * TILE_CX + (m_nColumns - 1) * TILE_GAP));
    const short cy = static_cast<short>(TOP_CY + nRows * TILE_CY + (nRows - 1) * TILE_GAP + MARGIN);
    // Reserved first: the items point into the titles.
    m_titles.reserve(static_cast<size_t>(m_nTiles));
    for (int i = 0; i < m_nTiles; ++i)
        m_titles.push_back("보드 " + std::to_string(i + 1));
    AddTop(cx);
    for (int i = 0; i < m_nTiles; ++i) {
        const short x = static_cast<short>(MARGIN + (i % m_nColumns) * (TILE_CX + TILE_GAP));
        const short y = static_cast<short>(TOP_CY + (i / m_nColumns) * (TILE_CY + TILE_GAP));
        AddTile(i, x, y);
    }
    m_template = CDialogTemplate{
        IDD_LINE,
        "Quorvel 1.1 - 라인",
        0, 0, cx, cy,
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
        WS_EX_APPWINDOW,
        "굴림",
        9,
        m_items,
        m_init,
    };
}

void CLineDialogTemplate::AddTop(short cx)
{
    const short right = static_cast<short>(cx - MARGIN);
    m_items.insert(m_items.end(), {
        {IDC_DOWNLOAD_ALL, EDlgItemKind::Button, "모두 다운로드", static_cast<short>(right - 70), 49, 70, 28,
         CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {IDC_STATIC, EDlgItemKind::Button, "바이너리 파일", MARGIN, 7, static_cast<short>(cx - 2 * MARGIN), 34, CHILD | BS_GROUPBOX},
        {IDC_FILE_PATH, EDlgItemKind::Edit, "", 13, 21, static_cast<short>(cx - 2 * MARGIN - 56), 14,
         CHILD | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
        {IDC_OPEN, EDlgItemKind::Button, "열기...", static_cast<short>(right - 43), 20, 37, 17, CHILD | WS_TABSTOP | BS_PUSHBUTTON},
        {IDC_STATIC, EDlgItemKind::Static, "갯수:", 11, 52, 17, 8, TEXT},
        {IDC_COUNT, EDlgItemKind::Edit, "", 31, 49, 42, 14, CHILD | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL | ES_CENTER},
        {IDC_RESET_COUNT, EDlgItemKind::Button, "초기화", 77, 48, 42, 17, CHILD | WS_TABSTOP | BS_PUSHBUTTON},
        {IDC_SIZE, EDlgItemKind::Static, "크기:", 127, 48, 80, 8, TEXT},
        {IDC_CODE, EDlgItemKind::Static, "코드:", 127, 58, 60, 8, TEXT},
        {IDC_VERIFY, EDlgItemKind::Button, "비교 검사", 11, 70, 46, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_PROTECT, EDlgItemKind::Button, "읽기 방지", 61, 70, 50, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_UNLOCK, EDlgItemKind::Button, "잠김 해제", 115, 70, 46, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_RUN_TARGET, EDlgItemKind::Button, "완료후 실행", 165, 70, 50, 10, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
        {IDC_STATUS, EDlgItemKind::Static, "준비", 11, 81, static_cast<short>(right - 70 - 15), 8, TEXT},
    });
}

void CLineDialogTemplate::AddTile(int nTile, short x, short y)
{
    auto at = [&](short dx, short dy) { return std::pair<short, short>(static_cast<short>(x + dx), static_cast<short>(y + dy)); };
    auto item = [&](ETilePart ePart, EDlgItemKind eKind, const char* pszText, short dx, short dy, short cx, short cy,
                    uint32_t dwStyle) {
        const auto [ix, iy] = at(dx, dy);
        m_items.push_back({TileItemId(nTile, ePart), eKind, pszText, ix, iy, cx, cy, dwStyle});
    };
    item(TILE_PORT, EDlgItemKind::ComboBox, "", 27, 11, 70, 125, CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST);
    item(TILE_DOWNLOAD, EDlgItemKind::Button, "다운로드", 101, 10, 43, 15, CHILD | WS_TABSTOP | BS_PUSHBUTTON);
    item(TILE_FRAME, EDlgItemKind::Button, m_titles[static_cast<size_t>(nTile)].c_str(), 0, 0, TILE_CX, TILE_CY,
         CHILD | BS_GROUPBOX);
    const auto [lx, ly] = at(6, 13);
    m_items.push_back({IDC_STATIC, EDlgItemKind::Static, "포트:", lx, ly, 19, 8, TEXT});
    item(TILE_CHIP, EDlgItemKind::Static, "칩:", 6, 29, 138, 8, TEXT);
    item(TILE_STEP, EDlgItemKind::Static, "준비", 6, 40, 96, 8, TEXT);
    item(TILE_ELAPSED, EDlgItemKind::Static, "", 106, 40, 38, 8, TEXT);
    item(TILE_PROGRESS, EDlgItemKind::Progress, "Progress1", 6, 51, 138, 8, CHILD | WS_BORDER | PBS_SMOOTH);
    item(TILE_SERIAL, EDlgItemKind::Static, "", 6, 62, 138, 8, TEXT);
    item(TILE_RESULT, EDlgItemKind::Static, "", 6, 72, 138, 20, TEXT);
    item(TILE_REASON, EDlgItemKind::Static, "", 6, 93, 138, 10, TEXT);
    for (const char* pszCom : COM_NAMES)
        m_init.push_back({TileItemId(nTile, TILE_PORT), pszCom});
}
