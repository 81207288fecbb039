// The line window: one tile per port, each its own run on simulated chips,
// the tiles sharing the main window's file, options, count and record; the
// window's own settings in [line]; closing while runs go on.
#include "DialogDriver.h"
#include "SimChip.h"
#include "SqliteRows.h"
#include "WindowFixture.h"

#include "app/QuorvelApp.h"
#include "res/LineDialogTemplate.h"
#include "ui/LineDlg.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <memory>
#include <set>
#include <vector>

namespace {

std::string TileText(const CLineDlg& dlg, int nTile, ETilePart ePart)
{
    return dlg.GetDlgItemText(TileItemId(nTile, ePart));
}

QColor ResultColour(const CLineDlg& dlg, int nTile)
{
    return ItemAs<QLabel>(dlg, TileItemId(nTile, TILE_RESULT))->palette().color(QPalette::WindowText);
}

bool AllIdle(const CLineDlg& dlg)
{
    for (const auto& pTile : dlg.m_tiles)
        if (pTile->Busy())
            return false;
    return true;
}

const QColor GREEN(0, 140, 0);
const QColor RED(210, 0, 0);

}  // namespace

class LineWindowTest : public CWindowFixture
{
};

TEST_F(LineWindowTest, TheCommandLineOrTheSettingsOpenTheLineWindow)
{
    struct CCase
    {
        std::vector<std::string> args;
        const char* pszIni;
        bool bLine;
    };
    const CCase cases[] = {
        {{}, "", false},
        {{"--line"}, "", true},
        {{"-platform", "offscreen", "--line"}, "", true},
        {{}, "[line]\nstart=1\n", true},
        {{}, "[line]\nstart=0\n", false},
        {{"--lines"}, "", false},
        {{}, "[setup]\nstart=1\n", false},
    };
    for (const CCase& c : cases) {
        WriteIni(c.pszIni);
        EXPECT_EQ(StartsInLineWindow(c.args, m_profile), c.bLine) << c.pszIni << " " << c.args.size();
    }
}

TEST_F(LineWindowTest, TilesFollowTheKeptPortsAndColumns)
{
    struct CCase
    {
        const char* pszIni;
        int nTiles;
        int nColumns;
        std::vector<std::string> ports;
    };
    const CCase cases[] = {
        {"", 4, 2, {"COM1", "COM2", "COM3", "COM4"}},
        {"[line]\nports=COM3,/dev/ttyUSB7\n", 2, 2, {"COM3", "/dev/ttyUSB7"}},
        {"[line]\nports=COM12\ntiles=3\ncolumns=3\n", 3, 3, {"COM12", "COM2", "COM3"}},
        {"[line]\ntiles=99\ncolumns=0\n", CLineDialogTemplate::MAX_TILES, 1, {}},
    };
    for (const CCase& c : cases) {
        WriteIni(c.pszIni);
        CLineDlg dlg(m_profile);
        EXPECT_EQ(dlg.m_pTemplate->Tiles(), c.nTiles) << c.pszIni;
        EXPECT_EQ(dlg.m_pTemplate->Columns(), c.nColumns) << c.pszIni;
        for (size_t i = 0; i < c.ports.size(); ++i)
            EXPECT_EQ(dlg.m_tiles[i]->Port(), c.ports[i]) << c.pszIni << " tile " << i;
    }
}

// A port chosen in a tile, the columns and the window's place are there at the next start.
TEST_F(LineWindowTest, PortsColumnsAndPlaceAreKept)
{
    WriteIni("[line]\nports=COM1,COM2,COM3\ncolumns=3\nx=40\ny=30\n");
    {
        CLineDlg dlg(m_profile);
        RunDialog(dlg, [&] {
            int x = 0;
            int y = 0;
            ASSERT_TRUE(dlg.GetWindowOrigin(x, y));
            EXPECT_EQ(x, 40);
            EXPECT_EQ(y, 30);
            auto* pCombo = ItemAs<QComboBox>(dlg, TileItemId(1, TILE_PORT));
            ASSERT_NE(pCombo, nullptr);
            EXPECT_EQ(pCombo->currentText(), "COM2");
            pCombo->setCurrentIndex(6);
            emit pCombo->activated(6);
            EXPECT_EQ(IniString("ports").empty(), true) << "[setup] keeps no ports";
            EXPECT_EQ(m_profile.GetProfileString("line", "ports"), "COM1,COM7,COM3");
            EXPECT_EQ(TileText(dlg, 1, TILE_FRAME), "2: COM7 (/dev/ttyS6)") << "the port and the device it opens";
            WindowOf(dlg)->move(120, 90);
        });
    }
    EXPECT_EQ(m_profile.GetProfileInt("line", "x", 0), 120);
    EXPECT_EQ(m_profile.GetProfileInt("line", "y", 0), 90);
    EXPECT_EQ(m_profile.GetProfileInt("line", "columns", 0), 3);
    CLineDlg again(m_profile);
    EXPECT_EQ(again.m_tiles[1]->Port(), "COM7");
}

TEST_F(LineWindowTest, DownloadAllWithoutAFileAsksForOneAndStartsNothing)
{
    WriteIni("[setup]\nfile=\n");
    CLineDlg dlg(m_profile);
    RunDialog(dlg, [&] {
        std::shared_ptr<CBoxSeen> pBox = Answering(QMessageBox::Ok, [&] { Click(dlg, IDC_DOWNLOAD_ALL); });
        EXPECT_EQ(pBox->strText.toStdString(), "파일을 선택해 주십시오!");
        EXPECT_TRUE(AllIdle(dlg));
    });
}

// A file that cannot be read refuses every tile before its port is opened:
// orange with the loader's text, a row each, nothing counted.
TEST_F(LineWindowTest, AFileThatCannotBeReadRefusesEveryTile)
{
    const std::string strRecord = m_strDir + "/line.db";
    WriteIni("[setup]\nfile=" + m_strDir + "/missing.bin\ncount=2\nrecord=" + strRecord +
             "\n[line]\nports=COM1,COM2\n");
    CLineDlg dlg(m_profile);
    RunDialog(dlg, [&] {
        EXPECT_EQ(dlg.DownloadAll(), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(TileText(dlg, i, TILE_RESULT), "파일을 열 수 없습니다!") << i;
            EXPECT_EQ(ResultColour(dlg, i), QColor(200, 110, 0)) << i;
            EXPECT_TRUE(dlg.GetDlgItem(TileItemId(i, TILE_DOWNLOAD)).IsWindowEnabled()) << i;
        }
        EXPECT_TRUE(AllIdle(dlg));
        EXPECT_EQ(dlg.GetDlgItemText(IDC_COUNT), "2");
    });
    EXPECT_EQ(SqliteRows(strRecord, "SELECT port, outcome FROM downloads ORDER BY id"), "COM1|refused\nCOM2|refused\n");
    EXPECT_EQ(IniInt("count", -1), 2);
}

#ifdef QUORVEL_SIM

namespace {

// Four boards on the line; the last one is odd in the way the case says.
struct COddBoard
{
    const char* pszName;
    std::vector<std::string> simOptions;    // empty: no chip, the port has no device
    const char* pszResult;
    const char* pszReason;                  // a part of the reason shown under it
};

void PrintTo(const COddBoard& board, std::ostream* pOut)
{
    *pOut << board.pszName;
}

}  // namespace

class LineWindowBoardsTest : public LineWindowTest, public ::testing::WithParamInterface<COddBoard>
{
};

// Three tiles done in green, the odd one red with its text, the count
// raised by three, four rows in the record; the odd tile retried alone
// then succeeds (its fault was once) and the others keep their results.
TEST_P(LineWindowBoardsTest, ThreeTilesDoneOneRedThenRetriedAlone)
{
    const COddBoard& odd = GetParam();
    std::vector<std::unique_ptr<CSimChip>> chips;
    for (int i = 0; i < 4; ++i) {
        const std::string strLink = m_strDir + "/com" + std::to_string(i + 1);
        std::vector<std::string> options{"--no-timing"};
        if (i == 3 && odd.simOptions.empty()) {
            MapPort("COM4", strLink);
            continue;
        }
        if (i == 3)
            options.insert(options.end(), odd.simOptions.begin(), odd.simOptions.end());
        chips.push_back(std::make_unique<CSimChip>(strLink, options));
        ASSERT_TRUE(chips.back()->Ready());
    }
    const std::string strImage = WriteImage("app.bin", 6000);
    const std::string strRecord = m_strDir + "/line.db";
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=" + strRecord + "\ncount=5\nverify=1\nprotection=0\n"
             "[line]\nports=COM1,COM2,COM3,COM4\n");
    for (int i = 0; i < 4; ++i)
        MapPort(("COM" + std::to_string(i + 1)).c_str(), m_strDir + "/com" + std::to_string(i + 1));
    CLineDlg dlg(m_profile);
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD_ALL);
        ASSERT_TRUE(WaitUntil([&] { return AllIdle(dlg); }, 30000));
        EXPECT_EQ(TileText(dlg, 3, TILE_FRAME), "4: COM4 (" + m_strDir + "/com4)");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(TileText(dlg, i, TILE_RESULT), "다운로드 완료!") << i << " " << TileText(dlg, i, TILE_STEP);
            EXPECT_EQ(ResultColour(dlg, i), GREEN) << i;
            EXPECT_EQ(TileText(dlg, i, TILE_CHIP), "칩: STM32F10x medium density") << i;
            EXPECT_EQ(ItemAs<QProgressBar>(dlg, TileItemId(i, TILE_PROGRESS))->value(), 100) << i;
        }
        EXPECT_EQ(TileText(dlg, 3, TILE_RESULT), odd.pszResult);
        EXPECT_EQ(ResultColour(dlg, 3), RED);
        EXPECT_NE(TileText(dlg, 3, TILE_REASON).find(odd.pszReason), std::string::npos) << TileText(dlg, 3, TILE_REASON);
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemText(IDC_COUNT) == "8"; })) << dlg.GetDlgItemText(IDC_COUNT);
        EXPECT_EQ(IniInt("count", -1), 8);
        EXPECT_EQ(SqliteRows(strRecord, "SELECT count(*) FROM downloads"), "4\n");
        EXPECT_EQ(SqliteRows(strRecord, "SELECT port, outcome FROM downloads WHERE outcome <> 'success'"),
                  "COM4|failure\n");

        if (odd.simOptions.empty())
            return;     // no board to retry on
        // The picture of the window the README shows.
        QDir().mkpath(QUORVEL_ARTIFACTS);
        EXPECT_TRUE(WindowOf(dlg)->grab().save(QUORVEL_ARTIFACTS "/line-window.png"));
        Click(dlg, TileItemId(3, TILE_DOWNLOAD));
        EXPECT_TRUE(dlg.m_tiles[3]->Busy());
        EXPECT_FALSE(dlg.m_tiles[0]->Busy()) << "the others are left as they are";
        ASSERT_TRUE(WaitUntil([&] { return AllIdle(dlg); }, 30000));
        EXPECT_EQ(TileText(dlg, 3, TILE_RESULT), "다운로드 완료!");
        EXPECT_EQ(ResultColour(dlg, 3), GREEN);
        EXPECT_EQ(TileText(dlg, 3, TILE_REASON), "");
        EXPECT_EQ(TileText(dlg, 0, TILE_RESULT), "다운로드 완료!");
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemText(IDC_COUNT) == "9"; })) << dlg.GetDlgItemText(IDC_COUNT);
        EXPECT_EQ(SqliteRows(strRecord, "SELECT count(*) FROM downloads"), "5\n");
    });
    EXPECT_EQ(IniInt("count", -1), odd.simOptions.empty() ? 8 : 9);
}

INSTANTIATE_TEST_SUITE_P(OddBoards, LineWindowBoardsTest,
    ::testing::Values(
        COddBoard{"NackedErase", {"--fault", "nack:erase"}, "지우기 실패!", ""},
        COddBoard{"Unplugged", {}, "포트를 열 수 없습니다!", "장치가 없습니다"}),
    [](const ::testing::TestParamInfo<COddBoard>& info) { return std::string(info.param.pszName); });

// [setup] serial=: the tiles draw from one store at once, each board gets
// a number of its own, shown on its tile and kept in its row.
TEST_F(LineWindowTest, EachTileShowsItsBoardsOwnSerial)
{
    std::vector<std::unique_ptr<CSimChip>> chips;
    for (int i = 0; i < 3; ++i) {
        const std::string strLink = m_strDir + "/com" + std::to_string(i + 1);
        chips.push_back(std::make_unique<CSimChip>(
            strLink, std::vector<std::string>{"--no-timing", "--family", "l4", "--uid",
                                              "0000000000000000000000a" + std::to_string(i)}));
        ASSERT_TRUE(chips.back()->Ready());
    }
    const std::string strImage = WriteImage("app.bin", 3000);
    const std::string strRecord = m_strDir + "/line.db";
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=" + strRecord +
             "\nserial=0x08001000\nserialformat=KR%04u\nproduct=W-1\n[line]\nports=COM1,COM2,COM3\n");
    for (int i = 0; i < 3; ++i)
        MapPort(("COM" + std::to_string(i + 1)).c_str(), m_strDir + "/com" + std::to_string(i + 1));
    CLineDlg dlg(m_profile);
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD_ALL);
        ASSERT_TRUE(WaitUntil([&] { return AllIdle(dlg); }, 30000));
        std::set<std::string> serials;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(TileText(dlg, i, TILE_RESULT), "다운로드 완료!") << i << " " << TileText(dlg, i, TILE_REASON);
            serials.insert(TileText(dlg, i, TILE_SERIAL));
        }
        EXPECT_EQ(serials, (std::set<std::string>{"시리얼: KR0001", "시리얼: KR0002", "시리얼: KR0003"}));
    });
    EXPECT_EQ(SqliteRows(strRecord, "SELECT count(DISTINCT serial), min(serial), max(serial) FROM downloads"),
              "3|1|3\n");
    EXPECT_EQ(SqliteRows(strRecord, "SELECT count(*) FROM serials WHERE state = 'used'"), "3\n");
}

// A plant's server that does not answer: every tile's row waits in the
// one journal, and the window status's note says how many.
TEST_F(LineWindowTest, TheStatusNoteSaysHowManyRowsOfEveryTileWait)
{
    std::vector<std::unique_ptr<CSimChip>> chips;
    for (int i = 1; i <= 2; ++i) {
        const std::string strLink = m_strDir + "/com" + std::to_string(i);
        chips.push_back(std::make_unique<CSimChip>(strLink, std::vector<std::string>{"--no-timing"}));
        ASSERT_TRUE(chips.back()->Ready());
    }
    const std::string strImage = WriteImage("app.bin", 3000);
    // Port 1 of the loopback: refused at once.
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=postgresql://quorvel@127.0.0.1:1/plant\njournal=" + m_strDir +
             "/journal.db\n[line]\nports=COM1,COM2\n");
    for (int i = 1; i <= 2; ++i)
        MapPort(("COM" + std::to_string(i)).c_str(), m_strDir + "/com" + std::to_string(i));
    CLineDlg dlg(m_profile);
    RunDialog(dlg, [&] {
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemTip(IDC_STATUS) == "전송 대기: 0건"; }))
            << dlg.GetDlgItemTip(IDC_STATUS);
        Click(dlg, IDC_DOWNLOAD_ALL);
        ASSERT_TRUE(WaitUntil([&] { return AllIdle(dlg); }, 30000));
        EXPECT_EQ(TileText(dlg, 0, TILE_RESULT), "다운로드 완료!");
        EXPECT_EQ(TileText(dlg, 1, TILE_RESULT), "다운로드 완료!");
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemTip(IDC_STATUS) == "전송 대기: 2건"; }))
            << dlg.GetDlgItemTip(IDC_STATUS);
    });
    EXPECT_EQ(SqliteRows(m_strDir + "/journal.db", "SELECT count(*) FROM downloads"), "2\n");
}

// Esc during four runs asks as the main window does; a yes ends the window,
// and every run is over once the window object is gone.
TEST_F(LineWindowTest, EscDuringRunsAsksAndStopsEveryRun)
{
    std::vector<std::unique_ptr<CSimChip>> chips;
    for (int i = 1; i <= 2; ++i) {
        const std::string strLink = m_strDir + "/com" + std::to_string(i);
        chips.push_back(std::make_unique<CSimChip>(strLink, std::vector<std::string>{}));   // timed: seconds a run
        ASSERT_TRUE(chips.back()->Ready());
        MapPort(("COM" + std::to_string(i)).c_str(), strLink);
    }
    const std::string strImage = WriteImage("big.bin", 16384);
    m_profile.WriteProfileString("setup", "file", strImage.c_str());
    m_profile.WriteProfileString("setup", "protection", "0");
    m_profile.WriteProfileString("line", "ports", "COM1,COM2");
    auto pDlg = std::make_unique<CLineDlg>(m_profile);
    bool bRunning = false;
    intptr_t nResult = RunDialog(*pDlg, [&] {
        Click(*pDlg, IDC_DOWNLOAD_ALL);
        auto* pBar = ItemAs<QProgressBar>(*pDlg, TileItemId(1, TILE_PROGRESS));
        EXPECT_TRUE(WaitUntil([&] { return pBar->value() > 0; }, 10000)) << "the downloads are under way";
        bRunning = pDlg->m_tiles[0]->m_job.m_bBusy && pDlg->m_tiles[1]->m_job.m_bBusy;
        std::shared_ptr<CBoxSeen> pNo =
            Answering(QMessageBox::No, [&] { QTest::keyClick(WindowOf(*pDlg), Qt::Key_Escape); });
        EXPECT_EQ(pNo->strText.toStdString(), "종료하시겠습니까?");
        EXPECT_TRUE(pDlg->HasWindow());
        Answering(QMessageBox::Yes, [&] { QTest::keyClick(WindowOf(*pDlg), Qt::Key_Escape); });
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_TRUE(bRunning);
    for (const auto& pTile : pDlg->m_tiles)
        EXPECT_FALSE(pTile->m_job.m_bBusy) << "stopped before the window went";
    pDlg.reset();
}

#endif
