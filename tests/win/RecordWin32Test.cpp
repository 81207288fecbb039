// The Windows program's record: SQLite built from Debian's sources into the
// cross build, a file under a Korean folder name (paths are UTF-8 inside the
// program), the serial counter of its journal, and a plant's server refused
// with the reason (no libpq in this build).
#include "TestSupport.h"
#include "store/JournalSerials.h"
#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

CDownloadRow MakeRow(const char* pszOutcome, const char* pszMessage)
{
    CDownloadRow row;
    row.strStartedAt = "2026-12-16T08:30:05.123Z";
    row.strStation = "line-3";
    row.strPort = "COM3";
    row.strDevice = "COM3";
    row.strImagePath = "C:\\fw\\app.bin";
    row.strOptions = "verify";
    row.strOutcome = pszOutcome;
    row.strMessage = pszMessage;
    return row;
}

class RecordWin32 : public testing::Test
{
protected:
    ~RecordWin32() override
    {
        std::error_code error;
        std::filesystem::remove_all(m_strDir, error);
    }
    std::string m_strDir = MakeTempDir("record");
    // "기록" in UTF-8: the folder's name only the wide API spells right.
    std::string m_strKorean = m_strDir + "\\\xEA\xB8\xB0\xEB\xA1\x9D";
};

TEST_F(RecordWin32, RowsAreKeptInSQLiteAndReported)
{
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(std::u8string(
        reinterpret_cast<const char8_t*>(m_strKorean.data()), m_strKorean.size()))));
    std::string strError;
    std::unique_ptr<CDownloadRecord> pRecord = OpenDownloadRecord(m_strKorean + "\\line.db", strError);
    ASSERT_TRUE(pRecord) << strError;
    ASSERT_TRUE(pRecord->Add(MakeRow("success", "다운로드 완료!"), strError)) << strError;
    ASSERT_TRUE(pRecord->Add(MakeRow("failure", "비교 오류!"), strError)) << strError;
    CRecordReport report;
    ASSERT_TRUE(pRecord->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 1u);
    EXPECT_EQ(report.days[0].nDownloads, 2);
    EXPECT_EQ(report.failures, (std::vector<std::pair<std::string, int>>{{"비교 오류!", 1}}));
    EXPECT_FALSE(pRecord->RowsWaiting()) << "a file forwards nothing";
}

TEST_F(RecordWin32, TheJournalCountsSerials)
{
    std::string strError;
    std::unique_ptr<CJournalSerials> pSerials = CJournalSerials::Open(m_strDir + "\\line.db", strError);
    ASSERT_TRUE(pSerials) << strError;
    CSerialGrant grant;
    ASSERT_TRUE(pSerials->Allocate("KR-1", "chip-a", grant, strError)) << strError;
    EXPECT_EQ(grant.nSerial, 1u);
    ASSERT_TRUE(pSerials->Confirm("KR-1", 1, strError)) << strError;
    ASSERT_TRUE(pSerials->Allocate("KR-1", "chip-a", grant, strError)) << strError;
    EXPECT_TRUE(grant.bReused);
}

TEST_F(RecordWin32, APlantsServerIsRefusedWithItsReason)
{
    std::string strError;
    EXPECT_FALSE(OpenDownloadRecord("postgresql://db.plant/quorvel", strError, m_strDir + "\\journal.db"));
    EXPECT_NE(strError.find("PostgreSQL"), std::string::npos) << strError;
}

}  // namespace
