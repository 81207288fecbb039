// The window with its worker running: the checks of the Download button, the
// run's writes arriving on the window's thread, a whole download against the
// simulated chip, and the window closed while a download is going on.
#include "DialogDriver.h"
#include "SqliteRows.h"
#include "SilentPty.h"
#include "SimChip.h"
#include "WindowFixture.h"

#include "job/DownloadJob.h"
#include "link/PortName.h"
#include "res/Resource.h"
#include "store/SqliteRecord.h"
#include "ui/QtActivationFilter.h"
#include "ui/QuorvelDlg.h"

#include <QProgressBar>
#include <sqlite3.h>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

std::string Text(const CDialogBase& dlg, int nId)
{
    return dlg.GetDlgItemText(nId);
}

// Whole seconds, a point and exactly three digits of milliseconds: "12.045".
bool IsFinalTime(const std::string& strText)
{
    size_t nPoint = strText.find('.');
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return nPoint != std::string::npos && digits(strText.substr(0, nPoint)) && strText.size() - nPoint == 4
        && digits(strText.substr(nPoint + 1));
}

bool WaitUntilIdle(const CQuorvelDlg& dlg, int nTimeoutMs = 20000)
{
    return WaitUntil([&] { return !dlg.m_job.m_bBusy; }, nTimeoutMs);
}

void ActivateByKeyboardAfter(QWidget& other, const CDialogBase& dlg)
{
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    WindowOf(dlg)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WindowOf(dlg)));
    QTest::qWait(CQtActivationFilter::SETTLE_MS * 2);
}

}  // namespace

class DownloadWindowTest : public CWindowFixture
{
};

TEST_F(DownloadWindowTest, SecondPressWhileBusyIsRefusedAndNothingIsReloaded)
{
    CSilentPty pty;
    ASSERT_TRUE(pty.IsOpen());
    std::string strImage = WriteImage("fw.bin", 1000);
    WriteIni("[setup]\nfile=" + strImage + "\n[ports]\n");
    MapPort("COM1", pty.Device());
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD);
        ASSERT_TRUE(dlg.m_job.m_bBusy);
        std::shared_ptr<CBoxSeen> pBox = Answering(QMessageBox::Ok, [&] { Click(dlg, IDC_DOWNLOAD); });
        EXPECT_TRUE(pBox->bSeen);
        EXPECT_EQ(pBox->strText.toStdString(), "작업중입니다!");
        EXPECT_EQ(pBox->icon, QMessageBox::Warning);

        WriteImage("fw.bin", 2000);
        QWidget other;
        if (dlg.m_job.m_bBusy) {
            ActivateByKeyboardAfter(other, dlg);
            if (dlg.m_job.m_bBusy) {
                EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 1,000 바이트") << "no reload while busy";
            }
        }
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "연결할 수 없습니다!"; })) << Text(dlg, IDC_STATUS);
        EXPECT_EQ(ItemAs<QProgressBar>(dlg, IDC_PROGRESS)->value(), 0);

        ActivateByKeyboardAfter(other, dlg);
        EXPECT_EQ(Text(dlg, IDC_SIZE), "크기: 2,000 바이트");
    });
    EXPECT_EQ(IniInt("count", -1), 0);
}

TEST_F(DownloadWindowTest, StoredPortNumberOutsideTheListIsTheOneOpened)
{
    std::string strImage = WriteImage("fw.bin", 100);
    WriteIni("[setup]\nfile=" + strImage + "\nport=12\n");
    MapPort("COM12", m_strDir + "/no-such-tty");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD);
        EXPECT_EQ(dlg.m_job.LastRequest().strPort, "COM12");
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "포트를 열 수 없습니다!"; })) << Text(dlg, IDC_STATUS);
        EXPECT_EQ(Text(dlg, IDC_ELAPSED), "0");
        // The status keeps its text; why is the note shown on it.
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemTip(IDC_STATUS).find("장치가 없습니다") != std::string::npos; }))
            << dlg.GetDlgItemTip(IDC_STATUS);
    });
}

#ifdef QUORVEL_SIM

TEST_F(DownloadWindowTest, WholeDownloadFromTheDownloadButton)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--reset-on-close"});  // a fresh board for each run
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 5000);
    WriteIni("[setup]\nfile=" + strImage + "\ncount=5\nverify=1\nprotection=0\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        for (int nRun = 1; nRun <= 2; ++nRun) {
            Click(dlg, IDC_DOWNLOAD);
            ASSERT_TRUE(WaitUntilIdle(dlg));
            std::string strCount = std::to_string(5 + nRun);
            EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_COUNT) == strCount; })) << Text(dlg, IDC_COUNT);
            EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
            EXPECT_EQ(IniInt("count", -1), 5 + nRun) << "stored at once, before the window closes";
            EXPECT_EQ(ItemAs<QProgressBar>(dlg, IDC_PROGRESS)->value(), 100);
            EXPECT_TRUE(WaitUntil([&] { return IsFinalTime(Text(dlg, IDC_ELAPSED)); }))
                << Text(dlg, IDC_ELAPSED);
        }
    });
    EXPECT_EQ(IniInt("count", -1), 7);
}

// A chip that erases by sector, told by the settings file to erase all of
// its flash: the window has no control for it, so its layout stays.
TEST_F(DownloadWindowTest, WholeDownloadOnAnF4OfOneMebibyteErasingAllFromTheSettings)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--family", "f4", "--flash-size", "1048576"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 70000);
    WriteIni("[setup]\nfile=" + strImage + "\ncount=0\nverify=1\nprotection=0\neraseall=1\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD);
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
        EXPECT_TRUE(dlg.m_job.LastRequest().bEraseAll);
        const CDownloadOutcome outcome = dlg.m_job.Outcome();
        EXPECT_TRUE(outcome.bSuccess);
        EXPECT_EQ(outcome.chip.Name(), "STM32F405/407/415/417");
        EXPECT_EQ(outcome.chip.nFlashSize, 1024u * 1024);
        EXPECT_EQ(outcome.nVerified, 70000u);
        // No checkprotection key: a 3.x chip's option bytes are read all the same.
        EXPECT_FALSE(dlg.m_job.LastRequest().checkProtection.has_value());
        EXPECT_TRUE(outcome.protection.bRead);
    });
    EXPECT_EQ(IniInt("count", -1), 1);
}

// checkprotection=0: the key present turns the read off, even on a 3.x chip.
TEST_F(DownloadWindowTest, CheckProtectionZeroLeavesAnF4sOptionBytesUnread)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--family", "f4"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    WriteIni("[setup]\nfile=" + strImage + "\ncheckprotection=0\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD);
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
        EXPECT_EQ(dlg.m_job.LastRequest().checkProtection, std::optional<bool>(false));
        EXPECT_FALSE(dlg.m_job.Outcome().protection.bRead);
    });
}

// [setup] record=PATH: each download gets its row with the chip's unique
// ID, and a file that is refused gets one too.
TEST_F(DownloadWindowTest, TheWindowRecordsWhenItsSettingsNameARecord)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--uid", "0102030405060708090a0b0c"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    std::string strRecord = m_strDir + "/line.db";
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=" + strRecord + "\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD);
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
        std::filesystem::remove(strImage);
        Click(dlg, IDC_DOWNLOAD);
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "파일을 열 수 없습니다!"; })) << Text(dlg, IDC_STATUS);
    });
    EXPECT_EQ(SqliteRows(strRecord, "SELECT port, chip_uid, image_path, outcome, message FROM downloads ORDER BY id"),
              "COM1|0102030405060708090a0b0c|" + strImage + "|success|다운로드 완료!\n"
              "COM1|NULL|" + strImage + "|refused|파일을 열 수 없습니다!\n");
}

// A record asked for and not kept is said at once, not found missing later.
TEST_F(DownloadWindowTest, ARecordThatCannotBeOpenedIsSaidAtOnce)
{
    WriteIni("[setup]\nrecord=" + m_strDir + "\n");
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] { EXPECT_EQ(Text(dlg, IDC_STATUS), "기록 파일을 열 수 없습니다!"); });
}

// The record held by another program (a write transaction open in the
// sqlite3 shell): the download says its row was not kept, and is still
// counted; once the file is free again the next row is kept.
TEST_F(DownloadWindowTest, ALockedRecordSaysTheRowWasNotKept)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--reset-on-close"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    std::string strRecord = m_strDir + "/line.db";
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=" + strRecord + "\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        sqlite3* pOther = nullptr;
        ASSERT_EQ(sqlite3_open(strRecord.c_str(), &pOther), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pOther, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        Click(dlg, IDC_DOWNLOAD);
        // The record waits its busy time for the other program first.
        ASSERT_TRUE(WaitUntilIdle(dlg, 60000));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료! 기록 저장 실패!"; }))
            << Text(dlg, IDC_STATUS);
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_COUNT) == "1"; })) << Text(dlg, IDC_COUNT);
        sqlite3_exec(pOther, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(pOther);

        Click(dlg, IDC_DOWNLOAD);
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
    });
    EXPECT_EQ(SqliteRows(strRecord, "SELECT outcome, message FROM downloads"), "success|다운로드 완료!\n");
}

// record= naming a folder that is not there: said at start, then by every
// download, until the folder is made and the next row is kept.
TEST_F(DownloadWindowTest, ARecordThatCannotBeOpenedIsSaidByEveryDownload)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--reset-on-close"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    std::string strRecord = m_strDir + "/records/line.db";
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=" + strRecord + "\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        EXPECT_EQ(Text(dlg, IDC_STATUS), "기록 파일을 열 수 없습니다!");
        for (const char* pszSaid : {"다운로드 완료! 기록 저장 실패!", "다운로드 완료! 기록 저장 실패!", "다운로드 완료!"}) {
            SCOPED_TRACE(pszSaid);
            if (std::string(pszSaid) == "다운로드 완료!")
                std::filesystem::create_directory(m_strDir + "/records");
            Click(dlg, IDC_DOWNLOAD);
            ASSERT_TRUE(WaitUntilIdle(dlg));
            EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == pszSaid; })) << Text(dlg, IDC_STATUS);
        }
    });
    EXPECT_EQ(IniInt("count", -1), 3);
    EXPECT_EQ(SqliteRows(strRecord, "SELECT outcome, message FROM downloads"), "success|다운로드 완료!\n");
}

// A plant's server that does not answer: the row waits in the journal, and
// the status's note says how many wait.
TEST_F(DownloadWindowTest, TheStatusNoteSaysHowManyRowsWaitForThePlantsServer)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--reset-on-close"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    // Port 1 of the loopback: refused at once.
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=postgresql://quorvel@127.0.0.1:1/plant\njournal=" + m_strDir +
             "/journal.db\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        EXPECT_EQ(dlg.GetDlgItemTip(IDC_STATUS), "전송 대기: 0건");
        for (const char* pszWaiting : {"전송 대기: 1건", "전송 대기: 2건"}) {
            Click(dlg, IDC_DOWNLOAD);
            ASSERT_TRUE(WaitUntilIdle(dlg));
            EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
            EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemTip(IDC_STATUS) == pszWaiting; }))
                << dlg.GetDlgItemTip(IDC_STATUS);
        }
    });
    EXPECT_EQ(SqliteRows(m_strDir + "/journal.db", "SELECT count(*) FROM downloads"), "2\n");
}

// [setup] serial=, serialformat=, product=: the number in the status's tip
// (the layout stays), in the record's row and in the chip's journal of numbers.
TEST_F(DownloadWindowTest, TheSerialOfTheSettingsIsShownInTheStatusTipAndRecorded)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--family", "l4", "--uid", "0102030405060708090a0b0c"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    std::string strRecord = m_strDir + "/line.db";
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=" + strRecord +
             "\nserial=0x08001000\nserialformat=KR%04u\nproduct=W-1\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        Click(dlg, IDC_DOWNLOAD);
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemTip(IDC_STATUS) == "시리얼: KR0001"; }))
            << dlg.GetDlgItemTip(IDC_STATUS);
    });
    EXPECT_EQ(SqliteRows(strRecord, "SELECT serial, outcome FROM downloads"), "1|success\n");
    EXPECT_EQ(SqliteRows(strRecord, "SELECT product, serial, state FROM serials"), "W-1|1|used\n");
}

// serialreserve= beside a plant's server that does not answer: a count that
// is not one is refused as the other serial keys are; a good one cannot top
// the block up, yet the download goes on and takes its number from the block
// the station holds.
TEST_F(DownloadWindowTest, AServerAwayLeavesTheSerialBlockAsItIsAndTheDownloadTakesFromIt)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing", "--family", "l4", "--uid", "0102030405060708090a0b0d"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    const std::string strJournal = m_strDir + "/journal.db";
    {
        std::string strError;
        std::unique_ptr<CSqliteRecord> pJournal = CSqliteRecord::Open(strJournal, strError);
        ASSERT_TRUE(pJournal) << strError;
        ASSERT_TRUE(pJournal->Transaction([](sqlite3* pDb) {
            return sqlite3_exec(pDb, "INSERT INTO serials (product, serial, state, synced)"
                                     " VALUES ('W-1', 41, 'reserved', 1), ('W-1', 42, 'reserved', 1)",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
        }, strError)) << strError;
    }
    WriteIni("[setup]\nfile=" + strImage + "\nrecord=postgresql://quorvel@127.0.0.1:1/plant\njournal=" + strJournal +
             "\nserial=0x08001000\nserialformat=KR%04u\nproduct=W-1\nserialreserve=five\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        std::shared_ptr<CBoxSeen> pBox = Answering(QMessageBox::Ok, [&] { Click(dlg, IDC_DOWNLOAD); });
        EXPECT_TRUE(pBox->bSeen);
        EXPECT_EQ(pBox->strText.toStdString(), "시리얼 설정이 잘못되었습니다!");

        m_profile.WriteProfileString("setup", "serialreserve", "5");
        Click(dlg, IDC_DOWNLOAD);
        ASSERT_TRUE(WaitUntilIdle(dlg));
        EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
        EXPECT_TRUE(WaitUntil([&] { return dlg.GetDlgItemTip(IDC_STATUS).find("시리얼: KR0041") != std::string::npos; }))
            << dlg.GetDlgItemTip(IDC_STATUS);
    });
    EXPECT_EQ(SqliteRows(strJournal, "SELECT serial, state FROM serials ORDER BY serial"), "41|used\n42|reserved\n");
}

// The board stays in its bootloader between runs: the later runs meet a
// chip that is synchronised already.
TEST_F(DownloadWindowTest, ThreeDownloadsInARowOnABoardThatStaysInItsBootloader)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("app.bin", 3000);
    WriteIni("[setup]\nfile=" + strImage + "\ncount=0\nverify=1\nprotection=0\n");
    MapPort("COM1", strLink);
    CQuorvelDlg dlg(m_profile, Clock());
    RunDialog(dlg, [&] {
        for (int nRun = 1; nRun <= 3; ++nRun) {
            Click(dlg, IDC_DOWNLOAD);
            ASSERT_TRUE(WaitUntilIdle(dlg));
            std::string strCount = std::to_string(nRun);
            EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_COUNT) == strCount; })) << nRun << Text(dlg, IDC_STATUS);
            EXPECT_TRUE(WaitUntil([&] { return Text(dlg, IDC_STATUS) == "다운로드 완료!"; })) << Text(dlg, IDC_STATUS);
            EXPECT_TRUE(dlg.m_job.Outcome().bSuccess) << nRun;
        }
    });
    EXPECT_EQ(IniInt("count", -1), 3);
}

TEST_F(DownloadWindowTest, ClosingTheWindowDuringADownloadEndsCleanly)
{
    std::string strLink = m_strDir + "/com1";
    CSimChip chip(strLink, {});     // timed like a real line: the run takes seconds
    ASSERT_TRUE(chip.Ready());
    std::string strImage = WriteImage("big.bin", 16384);
    WriteIni("[setup]\nfile=" + strImage + "\nprotection=0\n");
    MapPort("COM1", strLink);
    auto pDlg = std::make_unique<CQuorvelDlg>(m_profile, Clock());
    bool bWasRunning = false;
    intptr_t nResult = RunDialog(*pDlg, [&] {
        Click(*pDlg, IDC_DOWNLOAD);
        auto* pBar = ItemAs<QProgressBar>(*pDlg, IDC_PROGRESS);
        EXPECT_TRUE(WaitUntil([&] { return pBar->value() > 0; }, 10000)) << "the download is under way";
        bWasRunning = pDlg->m_job.m_bBusy;
        Answering(QMessageBox::Yes, [&] { QTest::keyClick(WindowOf(*pDlg), Qt::Key_Escape); });
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_TRUE(bWasRunning);
    EXPECT_FALSE(pDlg->HasWindow());

    // The run goes on writing into a window that is gone; destroying the
    // window object ends the worker first.
    auto started = std::chrono::steady_clock::now();
    pDlg.reset();
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(10));
    int nCount = IniInt("count", -1);
    EXPECT_TRUE(nCount == 0 || nCount == 1) << nCount;
}

#endif
