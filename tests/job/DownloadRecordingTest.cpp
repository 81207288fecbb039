// A recorded run: the chip identified and its unique ID read byte-exact
// before the erase, one row kept before the run reports its end, and the
// run's window writes going to the job's own window when it has one.
#include "job/DownloadJob.h"

#include "image/ImageCode.h"
#include "image/Sha256.h"

#include "RecordingWindow.h"
#include "ScriptedPort.h"
#include "WaitHelpers.h"
#include "res/Resource.h"

#include <gtest/gtest.h>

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
        m_job.LinkToMainWindow(&m_progress);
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
        m_port.Expect("43 BC").Ack();
        m_port.Expect("FF 00").Ack();
        m_port.Expect("31 CE").Ack();
        m_port.Expect("08 00 00 00 08").Ack();
        m_port.Expect("03 01 02 03 04 07").Ack();
    }
    void Run()
    {
        if (!m_bStarted) {
            ASSERT_EQ(m_job.Start(0), 1);
            m_bStarted = true;
        }
        ASSERT_EQ(m_job.RequestDownload(m_request), 1);
        ASSERT_TRUE(WaitUntil([&] { return m_job.m_bBusy == 0; }));
        m_port.Verify();
    }

    const CBytes IMAGE{1, 2, 3, 4};
    CRecordingWindowScope m_window;
    CScriptedPort m_port;
    CProgressCtrl m_progress{IDC_PROGRESS};
    CDownloadRequest m_request;
    CDownloadJob m_job;
    CMemoryRecord m_record{m_job};
    bool m_bStarted = false;
};

struct CChipCase
{
    const char* pszName;
    std::vector<std::pair<std::string, std::string>> identification;    // frame, reply
    std::optional<uint16_t> wChipId;
    std::optional<std::string> strChipName;
    std::optional<std::string> strChipUid;
};

TEST_F(DownloadRecording, TheChipIsIdentifiedAndItsUniqueIdReadBeforeTheErase)
{
    const CChipCase cases[] = {
        {"F1: 12 bytes at 0x1FFFF7E8",
         {{"02 FD", "79 01 04 10 79"}, {"11 EE", "79"}, {"1F FF F7 E8 FF", "79"},
          {"0B F4", "79 30 00 3A 00 12 51 34 35 39 31 37 33"}},
         0x410, "STM32F10x medium density", "30003a001251343539313733"},
        {"L0: the third word 0x14 after the first",
         {{"02 FD", "79 01 04 17 79"}, {"11 EE", "79"}, {"1F F8 00 50 B7", "79"}, {"07 F8", "79 01 02 03 04 05 06 07 08"},
          {"11 EE", "79"}, {"1F F8 00 64 83", "79"}, {"03 FC", "79 09 0A 0B 0C"}},
         0x417, "STM32L05x/06x", "0102030405060708090a0b0c"},
        {"protected: Read Memory refused, the download goes on",
         {{"02 FD", "79 01 04 10 79"}, {"11 EE", "1F"}}, 0x410, "STM32F10x medium density", std::nullopt},
        {"a product ID the table does not know: nothing read", {{"02 FD", "79 01 09 99 79"}}, 0x999, std::nullopt,
         std::nullopt},
        {"no answer to Get ID", {{"02 FD", "1F"}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const CChipCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptSync();
        for (const auto& [strFrame, strReply] : c.identification)
            m_port.Expect(strFrame).Reply(strReply);
        ScriptProgramming();
        Run();
        const std::vector<CDownloadRow> rows = m_record.Rows();
        ASSERT_FALSE(rows.empty());
        const CDownloadRow& row = rows.back();
        EXPECT_EQ(row.chip.wChipId, c.wChipId);
        EXPECT_EQ(row.chip.strChipName, c.strChipName);
        EXPECT_EQ(row.chip.strChipUid, c.strChipUid);
        EXPECT_EQ(row.strOutcome, "success");
    }
}

TEST_F(DownloadRecording, TheRowHoldsTheRunAndIsKeptBeforeItsEnd)
{
    ScriptSync();
    m_port.Expect("02 FD").Reply("79 01 04 10 79");
    m_port.Expect("11 EE").Nack();
    m_port.Expect("43 BC").Ack();
    m_port.Expect("FF 00").Nack();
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

TEST_F(DownloadRecording, AJobWithAWindowOfItsOwnWritesNothingIntoTheMainWindow)
{
    CRecordingWindow own;
    m_job.UseWindow(&own);
    m_job.UseRecord(nullptr);
    ScriptSync();
    ScriptProgramming();
    Run();
    EXPECT_TRUE(m_window->Calls().empty()) << m_window->Dump();
    EXPECT_EQ(own.Last(IDC_STATUS), "다운로드 완료!");
    EXPECT_EQ(own.ProgressPositions().back(), 100);
    EXPECT_EQ(own.Beeps(), 1);
}

}  // namespace
