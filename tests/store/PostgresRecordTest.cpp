// The plant's record against a real PostgreSQL server started for the test:
// rows forwarded from the station's journal in order and exactly once, a
// server stopped in the middle of a run, the schema's version, and the
// serial numbers of four stations at once.
#include "PlantServer.h"
#include "SqliteRows.h"
#include "TestSupport.h"
#include "store/JournaledRecord.h"
#include "store/PgConnection.h"
#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

void SqliteExec(const std::string& strPath, const char* pszSql)
{
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(strPath.c_str(), &pDb), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(pDb);
    sqlite3_close(pDb);
}

CDownloadRow MakeRow(const std::string& strStation, int nNumber)
{
    CDownloadRow row;
    row.strStartedAt = "2026-12-16T08:30:05.123Z";
    row.strStation = strStation;
    row.strPort = "COM3";
    row.strDevice = "/dev/ttyUSB0";
    row.wChipId = 0x410;
    row.strChipName = "STM32F10x medium density";
    row.strChipUid = "uid-" + std::to_string(nNumber);
    row.strImagePath = "/srv/fw/app.bin";
    row.nImageSize = 5000;
    row.strImageCode = "1A2B";
    row.strImageSha256 = std::string(64, 'a');
    row.strOptions = "verify";
    row.strOutcome = nNumber % 7 == 0 ? "failure" : "success";
    row.strMessage = nNumber % 7 == 0 ? "비교 오류!" : "다운로드 완료!";
    row.nDurationMs = static_cast<uint32_t>(nNumber);
    row.nSerial = static_cast<uint32_t>(1000 + nNumber);
    return row;
}

using PostgresRecord = PlantServer;


TEST_F(PostgresRecord, RowsReachTheServerInTheStationsOrderAndOnceEvenWhenSentAgain)
{
    std::unique_ptr<CJournaledRecord> pLine1 = OpenStation("line1.db");
    std::unique_ptr<CJournaledRecord> pLine2 = OpenStation("line2.db");
    ASSERT_TRUE(pLine1 && pLine2);
    std::string strError;
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE((i % 3 ? pLine1 : pLine2)->Add(MakeRow(i % 3 ? "line-1" : "line-2", i), strError)) << strError;
        if (i % 10 == 0) {
            ASSERT_TRUE(pLine1->ForwardWaiting(strError)) << strError;
        }
    }
    EXPECT_EQ(pLine1->RowsWaiting(), 0);
    EXPECT_EQ(pLine2->RowsWaiting(), 10) << "nothing forwarded from line 2 yet";
    ASSERT_TRUE(pLine2->ForwardWaiting(strError)) << strError;
    EXPECT_EQ(pLine2->RowsWaiting(), 0);

    // A forward whose mark was lost (cut after the server's commit) sends everything again.
    SqliteExec(m_strDir + "/line1.db", "DELETE FROM forward_mark");
    EXPECT_EQ(pLine1->RowsWaiting(), 20);
    ASSERT_TRUE(pLine1->ForwardWaiting(strError)) << strError;

    EXPECT_EQ(Central("SELECT station, count(*), count(DISTINCT row_uid) FROM downloads GROUP BY station ORDER BY station"),
              "line-1|20|20\nline-2|10|10\n");
    // The server's arrival order is each station's own order.
    EXPECT_EQ(Central("SELECT string_agg(station_seq::text, ',' ORDER BY id) FROM downloads WHERE station = 'line-1'"),
              Sequence(1, 20));
    EXPECT_EQ(Central("SELECT string_agg(station_seq::text, ',' ORDER BY id) FROM downloads WHERE station = 'line-2'"),
              Sequence(1, 10));
    // Every column as the journal kept it.
    EXPECT_EQ(Central("SELECT started_at, port, device, chip_pid, chip_name, chip_uid, image_path, image_size,"
                      " image_code, image_sha256 = repeat('a', 64), options, outcome, message, duration_ms, tool_version,"
                      " serial FROM downloads WHERE station = 'line-2' ORDER BY id LIMIT 2"),
              "2026-12-16T08:30:05.123Z|COM3|/dev/ttyUSB0|1040|STM32F10x medium density|uid-3|/srv/fw/app.bin|5000|1A2B|"
              "t|verify|success|다운로드 완료!|3|1.1.0|1003\n"
              "2026-12-16T08:30:05.123Z|COM3|/dev/ttyUSB0|1040|STM32F10x medium density|uid-6|/srv/fw/app.bin|5000|1A2B|"
              "t|verify|success|다운로드 완료!|6|1.1.0|1006\n");
    EXPECT_EQ(Central("SELECT row_uid::text FROM downloads ORDER BY id LIMIT 1"),
              SqliteRows(m_strDir + "/line1.db", "SELECT row_uid FROM downloads ORDER BY id LIMIT 1"));

    CRecordReport report;
    ASSERT_TRUE(pLine1->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 1u);
    EXPECT_EQ(report.days[0].nDownloads, 30) << "the report is the plant's, not the station's";
    EXPECT_EQ(report.days[0].nFailures, 4);
}

// Fifty downloads; the server goes down after the 20th and comes back after
// the 35th. The journal keeps every row meanwhile, the background forwards
// what it can, and at the end every row is on the server once, in order.
TEST_F(PostgresRecord, AServerStoppedInTheMiddleGetsEveryRowOnceAndInOrder)
{
    std::string strError;
    {
        std::unique_ptr<CJournaledRecord> pStation = OpenStation("station.db", true);
        ASSERT_TRUE(pStation);
        for (int i = 1; i <= 50; ++i) {
            if (i == 21) {
                ASSERT_TRUE(s_pServer->Stop());
            }
            if (i == 36) {
                EXPECT_GE(pStation->RowsWaiting().value_or(0), 15) << "rows added while the server was down wait";
                EXPECT_FALSE(pStation->ForwardWaiting(strError));
                ASSERT_TRUE(s_pServer->Start());
            }
            ASSERT_TRUE(pStation->Add(MakeRow("line-1", i), strError)) << "row " << i << ": " << strError;
        }
    }
    EXPECT_EQ(SqliteRows(m_strDir + "/station.db", "SELECT count(*), (SELECT upto FROM forward_mark) FROM downloads"),
              "50|50\n");
    EXPECT_EQ(Central("SELECT count(*), count(DISTINCT row_uid), min(station_seq), max(station_seq) FROM downloads"),
              "50|50|1|50\n");
    EXPECT_EQ(Central("SELECT string_agg(station_seq::text, ',' ORDER BY id) FROM downloads"), Sequence(1, 50));
}

TEST_F(PostgresRecord, AStationOfflineAtStartForwardsItsRowsWhenTheServerIsBack)
{
    ASSERT_TRUE(s_pServer->Stop());
    std::string strError;
    {
        std::unique_ptr<CDownloadRecord> pRecord = OpenDownloadRecord(m_strUri, strError, m_strDir + "/station.db");
        ASSERT_TRUE(pRecord) << "a server away does not stop the station: " << strError;
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(pRecord->Add(MakeRow("line-1", i), strError)) << strError;
        EXPECT_EQ(pRecord->RowsWaiting(), 5);
    }
    ASSERT_TRUE(s_pServer->Start());
    std::unique_ptr<CJournaledRecord> pStation = OpenStation("station.db");
    ASSERT_TRUE(pStation);
    ASSERT_TRUE(pStation->ForwardWaiting(strError)) << strError;
    EXPECT_EQ(Central("SELECT string_agg(station_seq::text, ',' ORDER BY id) FROM downloads"), Sequence(1, 5));
}

TEST_F(PostgresRecord, TheServersSchemaIsVersionedAndANewerOneIsRefused)
{
    std::unique_ptr<CJournaledRecord> pStation = OpenStation("station.db");
    ASSERT_TRUE(pStation);
    std::string strError;
    ASSERT_TRUE(pStation->Add(MakeRow("line-1", 1), strError));
    ASSERT_TRUE(pStation->ForwardWaiting(strError)) << strError;
    EXPECT_EQ(Central("SELECT version FROM schema_version"), "3\n");

    Central("UPDATE schema_version SET version = 99");
    std::unique_ptr<CJournaledRecord> pNewer = OpenStation("other.db");
    ASSERT_TRUE(pNewer);
    ASSERT_TRUE(pNewer->Add(MakeRow("line-2", 1), strError));
    EXPECT_FALSE(pNewer->ForwardWaiting(strError));
    EXPECT_NE(strError.find("newer"), std::string::npos) << strError;
    EXPECT_EQ(pNewer->RowsWaiting(), 1);
}

// A run the operator stopped is kept as 'interrupted' in the journal; a
// server made by the first schema refused it, and the row held back every
// row after it. Upgraded, it takes the row and its line rate, and the rows
// that waited behind it follow.
TEST_F(PostgresRecord, AFirstSchemaServerIsUpgradedForStoppedRunsAndTheLineRate)
{
    std::unique_ptr<CJournaledRecord> pStation = OpenStation("station.db");
    ASSERT_TRUE(pStation);
    std::string strError;
    ASSERT_TRUE(pStation->Add(MakeRow("line-1", 1), strError));
    ASSERT_TRUE(pStation->ForwardWaiting(strError)) << strError;
    // The server as the first schema left it.
    Central("ALTER TABLE downloads DROP COLUMN baud;"
            "ALTER TABLE downloads DROP COLUMN written_by;"
            "ALTER TABLE downloads DROP CONSTRAINT downloads_outcome_check;"
            "ALTER TABLE downloads ADD CONSTRAINT downloads_outcome_check"
            " CHECK (outcome IN ('success', 'failure', 'refused'));"
            "UPDATE schema_version SET version = 1");

    std::unique_ptr<CJournaledRecord> pOther = OpenStation("other.db");
    ASSERT_TRUE(pOther);
    CDownloadRow stopped = MakeRow("line-2", 2);
    stopped.strOutcome = "interrupted";
    stopped.strMessage = "다운로드 중단!";
    stopped.nBaud = 500000;
    stopped.strWrittenBy = "loader";
    ASSERT_TRUE(pOther->Add(stopped, strError)) << strError;
    ASSERT_TRUE(pOther->Add(MakeRow("line-2", 3), strError)) << strError;
    ASSERT_TRUE(pOther->ForwardWaiting(strError)) << strError;
    EXPECT_EQ(pOther->RowsWaiting(), 0);
    EXPECT_EQ(Central("SELECT version FROM schema_version"), "3\n");
    EXPECT_EQ(Central("SELECT station_seq, outcome, baud, written_by FROM downloads WHERE station = 'line-2'"
                      " ORDER BY id"),
              "1|interrupted|500000|loader\n2|success|NULL|NULL\n");
    EXPECT_EQ(Central("SELECT count(*) FROM downloads"), "3\n") << "the first row kept through the upgrade";

    CRecordReport report;
    ASSERT_TRUE(pOther->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 1u);
    EXPECT_EQ(report.days[0].nInterrupted, 1);
    EXPECT_EQ(report.days[0].nFailures, 0);
    for (const auto& failure : report.failures)
        EXPECT_NE(failure.first, "다운로드 중단!") << "a stopped run is not a failure";
}

TEST_F(PostgresRecord, ABadUriIsRefusedAtOpen)
{
    std::string strError;
    EXPECT_FALSE(OpenDownloadRecord("postgresql://host:notaport:/x?what=1", strError, m_strDir + "/j.db"));
    EXPECT_FALSE(strError.empty());
    EXPECT_FALSE(std::filesystem::exists(m_strDir + "/j.db")) << "no journal for a record refused";
}

}  // namespace
