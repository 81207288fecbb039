// A recorded run: after the identification the chip's unique ID read
// byte-exact, before the erase; one row kept before the run reports its end, and the
// run's window writes going to the job's own window when it has one.
#include "job/DownloadJob.h"
#include "job/MemoryCounter.h"

#include "image/ImageCode.h"
#include "image/Sha256.h"

#include "ChipScript.h"
#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "RunToIdle.h"
#include "TestSupport.h"
#include "WaitHelpers.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

// Keeps the rows in memory, and whether the run had reported its end when each came.
class CMemoryRecord : public CDownloadRecord
{
public:
    explicit CMemoryRecord(const CDownloadJob& job) : m_job(job) {}

    bool Add(const CDownloadRow& row, std::string& strError) override
    {
        std::lock_guard lock(m_mutex);
        m_rows.push_back(row);
        m_bEndReportedFirst = m_bEndReportedFirst || m_job.m_bBusy.load() == 0;
        strError = m_strFailure;
        return m_strFailure.empty();
    }
    bool Report(CRecordReport&, std::string&) override { return false; }

    std::vector<CDownloadRow> Rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }
    bool m_bEndReportedFirst = false;
    std::string m_strFailure;

private:
    const CDownloadJob& m_job;
    mutable std::mutex m_mutex;
    std::vector<CDownloadRow> m_rows;
};

class DownloadRecording : public testing::Test
{
protected:
    DownloadRecording()
    {
        m_job.UseLink(&m_port);
        m_job.UseView(m_window.View());
        m_job.UseRecord(&m_record);
        m_request.strPath = "image.bin";
        m_request.strPort = "COM4";
        m_request.bVerify = false;
        m_request.bProtect = false;
        m_job.Image().Assign(IMAGE.data(), static_cast<uint32_t>(IMAGE.size()));
    }
    ~DownloadRecording() override { m_job.Stop(); }

    void ScriptSync() { m_port.Expect("7F").Ack(); }
    void ScriptProgramming()
    {
        ExpectF1OneBlockDownload(m_port, IMAGE);
    }
    void Run()
    {
        ASSERT_NO_FATAL_FAILURE(RunToIdle(m_job, m_request, m_bStarted));
        m_port.Verify();
    }

    const CBytes IMAGE{1, 2, 3, 4};
    CRecordingDialog m_window;
    CScriptedPort m_port;
    CDownloadRequest m_request;
    CDownloadJob m_job;
    CMemoryRecord m_record{m_job};
    bool m_bStarted = false;
};

// An L0 line part: its unique ID is split, the third word 0x14 after the first.
const CChipScript g_l0Chip = {0x31, {0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}, 0x0417,
                              0x1FF8007C, 64};

struct CChipCase
{
    const char* pszName;
    CExchangeList identification;       // as the download identifies the chip
    CExchangeList uniqueId;             // the reads for the record, then any of the option bytes
    const char* pszErase;               // the erase command, refused to end the run; null: none is sent
    std::optional<uint16_t> wChipId;
    std::optional<std::string> strChipName;
    std::optional<std::string> strChipUid;
};

TEST_F(DownloadRecording, AfterIdentificationTheUniqueIdIsReadForTheRecord)
{
    const CChipCase cases[] = {
        {"F1: 12 bytes at 0x1FFFF7E8", Identification(g_f1Chip),
         {{{0x11, 0xEE}, {0x79}}, {Address(0x1FFFF7E8), {0x79}},
          {{0x0B, 0xF4}, {0x79, 0x30, 0x00, 0x3A, 0x00, 0x12, 0x51, 0x34, 0x35, 0x39, 0x31, 0x37, 0x33}}},
         "43 BC", 0x410, "STM32F10x medium density", "30003a001251343539313733"},
        {"L0: the third word 0x14 after the first", Identification(g_l0Chip),
         {{{0x11, 0xEE}, {0x79}}, {Address(0x1FF80050), {0x79}}, {{0x07, 0xF8}, {0x79, 1, 2, 3, 4, 5, 6, 7, 8}},
          {{0x11, 0xEE}, {0x79}}, {Address(0x1FF80064), {0x79}}, {{0x03, 0xFC}, {0x79, 9, 10, 11, 12}},
          // then, before any erase, its option bytes: RDP level 0, no sector protected
          {{0x11, 0xEE}, {0x79}}, {Address(0x1FF80000), {0x79}},
          {{0x0B, 0xF4}, {0x79, 0xAA, 0x00, 0x55, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}}},
         "44 BB", 0x417, "STM32L05x/06x", "0102030405060708090a0b0c"},
        {"protected: Read Memory refused, the row says NULL", Identification(g_f1Chip, false),
         {{{0x11, 0xEE}, {0x1F}}}, "43 BC", 0x410, "STM32F10x medium density", std::nullopt},
        {"a product ID the table does not know: nothing read",
         {{{0x00, 0xFF}, {0x79, 0x01, 0x31, 0x44, 0x79}}, {{0x02, 0xFD}, {0x79, 0x01, 0x09, 0x99, 0x79}}}, {}, "44 BB",
         0x999, std::nullopt, std::nullopt},
        {"no answer to Get ID", {{{0x00, 0xFF}, {0x79, 0x01, 0x31, 0x44, 0x79}}, {{0x02, 0xFD}, {0x1F}}}, {}, nullptr,
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const CChipCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptSync();
        for (const CExchangeList* pList : {&c.identification, &c.uniqueId})
            for (const auto& [frame, answer] : *pList)
                m_port.Expect(frame).Reply(answer);
        if (c.pszErase)
            m_port.Expect(c.pszErase).Nack();
        Run();
        const std::vector<CDownloadRow> rows = m_record.Rows();
        ASSERT_FALSE(rows.empty());
        const CDownloadRow& row = rows.back();
        EXPECT_EQ(row.wChipId, c.wChipId);
        EXPECT_EQ(row.strChipName, c.strChipName);
        EXPECT_EQ(row.strChipUid, c.strChipUid);
        EXPECT_EQ(row.strOutcome, "failure");
    }
}

TEST_F(DownloadRecording, TheRowHoldsTheRunAndIsKeptBeforeItsEnd)
{
    ScriptSync();
    ExpectIdentification(m_port, g_f1Chip);
    m_port.Expect("11 EE").Nack();
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00").Nack();
    ExpectOptionArea(m_port, 0x1FFFF800, g_f1Options);     // to tell whether protection is why
    m_request.bProtect = true;
    m_request.bRunTarget = true;
    Run();

    ASSERT_EQ(m_record.Rows().size(), 1u);
    const CDownloadRow row = m_record.Rows().front();
    EXPECT_FALSE(m_record.m_bEndReportedFirst) << "the row comes before the end is reported";
    EXPECT_TRUE(std::regex_match(row.strStartedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << row.strStartedAt;
    EXPECT_EQ(row.strPort, "COM4");
    EXPECT_FALSE(row.strStation.empty());
    EXPECT_EQ(row.nImageSize, 4u);
    char szCode[8];
    std::snprintf(szCode, sizeof szCode, "%04X", ImageCode16(IMAGE.data(), 4));
    EXPECT_EQ(row.strImageCode, szCode) << "as the window shows it";
    EXPECT_EQ(row.strImageSha256, CSha256::HexDigest(IMAGE.data(), IMAGE.size()));
    EXPECT_TRUE(row.strImagePath.ends_with("/image.bin")) << "kept as an absolute path";
    EXPECT_EQ(row.strOptions, "protect,run");
    EXPECT_EQ(row.strOutcome, "failure");
    EXPECT_EQ(row.strMessage, "지우기 실패!");
    EXPECT_EQ(m_job.Outcome().nMillis, row.nDurationMs);
}

TEST_F(DownloadRecording, AnEmptyImageIsRefusedAndARowThatCannotBeKeptIsReported)
{
    m_job.Image().Assign(nullptr, 0);
    m_record.m_strFailure = "database is locked";
    Run();
    ASSERT_EQ(m_record.Rows().size(), 1u);
    EXPECT_EQ(m_record.Rows().front().strOutcome, "refused");
    EXPECT_EQ(m_record.Rows().front().strMessage, "데이터가 없습니다!");
    EXPECT_FALSE(m_record.Rows().front().nImageSize);
    EXPECT_EQ(m_job.Outcome().strRecordError, "database is locked");
}

// A row the record could not keep is said after the run's own text, on
// whatever way the run ended, as the last status; the beeps stay the run's.
TEST_F(DownloadRecording, ARowNotKeptIsSaidAfterTheRunsText)
{
    const struct
    {
        const char* pszName;
        bool bEmptyImage;
        bool bEraseRefused;
        const char* pszStatus;
        int nBeeps;
    } cases[] = {
        {"success", false, false, "다운로드 완료! 기록 저장 실패!", 1},
        {"failure", false, true, "지우기 실패! 기록 저장 실패!", 3},
        {"refused: an empty image", true, false, "데이터가 없습니다! 기록 저장 실패!", 3},
    };
    m_record.m_strFailure = "database is locked";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_window->Clear();
        if (c.bEmptyImage) {
            m_job.Image().Assign(nullptr, 0);
        } else {
            m_job.Image().Assign(IMAGE.data(), static_cast<uint32_t>(IMAGE.size()));
            ScriptSync();
            ExpectIdentification(m_port, g_f1Chip);
            m_port.Expect("11 EE").Nack();
            m_port.Expect("43 BC").Ack();
            if (c.bEraseRefused) {
                m_port.Expect("FF 00").Nack();
                ExpectOptionArea(m_port, 0x1FFFF800, g_f1Options);
            } else {
                m_port.Expect("FF 00").Ack();
                m_port.Expect("31 CE").Ack();
                m_port.Expect("08 00 00 00 08").Ack();
                m_port.Expect(DataFrame(IMAGE, 0, static_cast<uint32_t>(IMAGE.size()))).Ack();
            }
        }
        Run();
        EXPECT_EQ(m_window->Last(IDC_STATUS), c.pszStatus) << m_window->Dump();
        EXPECT_EQ(m_job.Outcome().strText, c.pszStatus);
        EXPECT_EQ(m_job.Outcome().strRecordError, "database is locked");
        EXPECT_EQ(m_window->Beeps(), c.nBeeps);
        // The row offered was the run's own text: a row kept by a later try says no more.
        EXPECT_EQ(m_record.Rows().back().strMessage.find("기록 저장 실패!"), std::string::npos);
    }
}

// A file refused before its run: its row holds the status text and the
// line its note names; a row not kept is said on the status line too.
TEST_F(DownloadRecording, ARefusedFileIsKeptWithItsNotesLine)
{
    const std::string strDir = MakeTempDir("refused");
    const std::string strHex = strDir + "/broken.hex";
    std::ofstream(strHex) << ":020000040800F2\n:0400000001020304FF\n:00000001FF\n";
    const std::string strNote = "HEX 파일 오류 (2행): 체크섬 오류!";
    m_request.strPath = strHex;
    for (const char* pszFailure : {"", "database is locked"}) {
        SCOPED_TRACE(pszFailure);
        m_record.m_strFailure = pszFailure;
        m_window->Clear();
        ASSERT_FALSE(m_job.LoadImage(strHex, true, true));
        EXPECT_EQ(m_window->Tips(IDC_STATUS).back(), strNote);
        m_job.RecordRefusal(m_request);
        EXPECT_EQ(m_record.Rows().back().strOutcome, "refused");
        EXPECT_EQ(m_record.Rows().back().strMessage, "파일을 열 수 없습니다! " + strNote);
        const std::string strStatus = *pszFailure ? "파일을 열 수 없습니다! 기록 저장 실패!" : "파일을 열 수 없습니다!";
        EXPECT_EQ(m_window->Last(IDC_STATUS), strStatus) << m_window->Dump();
        EXPECT_EQ(m_job.Outcome().strText, strStatus);
    }
    std::filesystem::remove_all(strDir);
}

TEST_F(DownloadRecording, AJobWritesOnlyIntoTheViewItWasGiven)
{
    CRecordingDialog own;
    m_job.UseView(own.View());
    m_job.UseRecord(nullptr);
    ScriptSync();
    ScriptProgramming();
    Run();
    EXPECT_TRUE(m_window->Calls().empty()) << m_window->Dump();
    EXPECT_EQ(own->Last(IDC_STATUS), "다운로드 완료!");
    EXPECT_EQ(own->ProgressPositions().back(), 100);
    EXPECT_EQ(own->Beeps(), 1);
}

// Asks the job to stop as soon as it shows one text, as a signal would.
class CInterruptingWindow : public CRecordingWindow
{
public:
    CInterruptingWindow(CDownloadJob& job, std::string strAt) : m_job(job), m_strAt(std::move(strAt)) {}
    void SetDlgItemText(int nId, const char* pszText) override
    {
        CRecordingWindow::SetDlgItemText(nId, pszText);
        if (nId == IDC_STATUS && m_strAt == pszText)
            m_job.Interrupt();
    }

private:
    CDownloadJob& m_job;
    const std::string m_strAt;
};

// Interrupted, a run finishes the frame under way and sends nothing more (the
// strict port has nothing more scripted); it is recorded as interrupted, not
// as the step's failure, and counts nothing, even once every block is written.
TEST_F(DownloadRecording, AnInterruptedRunEndsAtItsNextFrameAndIsRecordedAsInterrupted)
{
    const struct
    {
        const char* pszAt;
        bool bWritten;      // every block was written before the stop was asked
    } cases[] = {{"지우는 중...", false}, {"다운로드 완료!", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszAt);
        CDownloadJob job;
        CMemoryRecord record{job};
        CInterruptingWindow window(job, c.pszAt);
        CDialogRunView view(window);
        CMemoryCounter counter;
        CScriptedPort port;
        job.UseLink(&port);
        job.UseView(&view);
        job.UseCounter(&counter);
        job.UseRecord(&record);
        job.Image().Assign(IMAGE.data(), static_cast<uint32_t>(IMAGE.size()));
        port.Expect("7F").Ack();
        ExpectIdentification(port, g_f1Chip);
        port.Expect("11 EE").Nack();
        port.Expect("43 BC").Ack();
        port.Expect("FF 00").Ack();
        if (c.bWritten) {
            port.Expect("31 CE").Ack();
            port.Expect("08 00 00 00 08").Ack();
            port.Expect(DataFrame(IMAGE, 0, static_cast<uint32_t>(IMAGE.size()))).Ack();
        }
        bool bStarted = false;
        ASSERT_NO_FATAL_FAILURE(RunToIdle(job, m_request, bStarted));
        job.Stop();
        port.Verify();
        ASSERT_EQ(record.Rows().size(), 1u);
        EXPECT_EQ(record.Rows().front().strOutcome, "interrupted");
        EXPECT_EQ(record.Rows().front().strMessage, "다운로드 중단!");
        EXPECT_TRUE(job.Outcome().bInterrupted);
        EXPECT_FALSE(job.Outcome().bSuccess);
        EXPECT_EQ(counter.Current(), 0) << "nothing counted";
        EXPECT_EQ(window.Beeps(), 0);
    }
}

}  // namespace
