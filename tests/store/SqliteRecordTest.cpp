// The SQLite record: rows as given (NULL where a fact is missing), the
// report, several processes adding to one file, a killed writer losing no
// committed row, and only a regular file taken as the record.
#include "store/SqliteRecord.h"

#include "ForkedRun.h"
#include "SqliteRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CDownloadRow MakeRow(const std::string& strDay, const std::string& strOutcome, const std::string& strMessage)
{
    CDownloadRow row;
    row.strStartedAt = strDay + "T08:30:05.123Z";
    row.strStation = "line-3";
    row.strPort = "COM3";
    row.strDevice = "/dev/ttyUSB0";
    row.wChipId = 0x410;
    row.strChipName = "STM32F10x medium density";
    row.strChipUid = "30003a001251343539313733";
    row.strImagePath = "/srv/fw/app.bin";
    row.nImageSize = 5000;
    row.strImageCode = "1A2B";
    row.strImageSha256 = std::string(64, 'a');
    row.strOptions = "verify";
    row.strOutcome = strOutcome;
    row.strMessage = strMessage;
    row.nDurationMs = 1234;
    return row;
}

class SqliteRecord : public testing::Test
{
protected:
    ~SqliteRecord() override { std::filesystem::remove_all(m_strDir); }

    std::unique_ptr<CSqliteRecord> Open()
    {
        std::string strError;
        std::unique_ptr<CSqliteRecord> pRecord = CSqliteRecord::Open(m_strPath, strError);
        EXPECT_TRUE(pRecord) << strError;
        return pRecord;
    }
    // The rows of pszColumns as text, one a line, columns separated by '|' and NULL as "NULL".
    std::string Dump(const char* pszColumns) { return Query(std::string("SELECT ") + pszColumns + " FROM downloads ORDER BY id"); }
    std::string Query(const std::string& strSql) { return SqliteRows(m_strPath, strSql); }

    std::string m_strDir = MakeTempDir("record");
    std::string m_strPath = m_strDir + "/downloads.db";
};

TEST_F(SqliteRecord, RowsAreKeptAsGivenWithNullForWhatIsMissing)
{
    std::unique_ptr<CSqliteRecord> pRecord = Open();
    ASSERT_TRUE(pRecord);
    std::string strError;
    ASSERT_TRUE(pRecord->Add(MakeRow("2026-12-15", "success", "다운로드 완료!"), strError)) << strError;
    CDownloadRow refused = MakeRow("2026-12-15", "refused", "파일을 열 수 없습니다!");
    refused.wChipId.reset();
    refused.strChipName.reset();
    refused.strChipUid.reset();
    refused.nImageSize.reset();
    refused.strImageCode.reset();
    refused.strImageSha256.reset();
    ASSERT_TRUE(pRecord->Add(refused, strError)) << strError;

    EXPECT_EQ(Dump("started_at, station, port, device, chip_pid, chip_name, chip_uid, image_path, image_size,"
                   " image_code, options, outcome, message, duration_ms"),
              "2026-12-15T08:30:05.123Z|line-3|COM3|/dev/ttyUSB0|1040|STM32F10x medium density|"
              "30003a001251343539313733|/srv/fw/app.bin|5000|1A2B|verify|success|다운로드 완료!|1234\n"
              "2026-12-15T08:30:05.123Z|line-3|COM3|/dev/ttyUSB0|NULL|NULL|NULL|/srv/fw/app.bin|NULL|NULL|verify|"
              "refused|파일을 열 수 없습니다!|1234\n");
    EXPECT_EQ(Dump("image_sha256"), std::string(64, 'a') + "\nNULL\n");

    CDownloadRow odd = MakeRow("2026-12-15", "aborted", "");
    EXPECT_FALSE(pRecord->Add(odd, strError)) << "an outcome outside the three is refused";
    EXPECT_FALSE(strError.empty());
}

// A record made before the rate was kept gets the column when it is opened;
// its old rows hold NULL, new ones the rate (NULL where the port never opened)
// and which program wrote the flash.
TEST_F(SqliteRecord, AnOlderRecordGetsTheBaudColumnAndKeepsItsRows)
{
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb,
                           "CREATE TABLE downloads (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, station TEXT NOT NULL,"
                           " port TEXT NOT NULL, device TEXT NOT NULL, chip_pid INTEGER, chip_name TEXT, chip_uid TEXT,"
                           " image_path TEXT NOT NULL, image_size INTEGER, image_code TEXT, image_sha256 TEXT,"
                           " options TEXT NOT NULL, outcome TEXT NOT NULL, message TEXT NOT NULL,"
                           " duration_ms INTEGER NOT NULL);"
                           "INSERT INTO downloads (started_at, station, port, device, image_path, options, outcome,"
                           " message, duration_ms) VALUES ('2026-12-14T08:00:00.000Z', 'line-3', 'COM3', '/dev/ttyUSB0',"
                           " '/srv/fw/app.bin', 'verify', 'success', 'ok', 1000);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);

    for (int nOpen = 0; nOpen < 2; ++nOpen) {
        std::unique_ptr<CSqliteRecord> pRecord = Open();
        ASSERT_TRUE(pRecord);
        std::string strError;
        CDownloadRow row = MakeRow("2026-12-15", "success", "다운로드 완료!");
        row.nBaud = nOpen ? std::optional<uint32_t>() : std::optional<uint32_t>(921600);
        row.strWrittenBy = nOpen ? std::optional<std::string>() : std::optional<std::string>("loader");
        ASSERT_TRUE(pRecord->Add(row, strError)) << strError;
    }
    EXPECT_EQ(Dump("substr(started_at, 1, 10), baud, written_by"),
              "2026-12-14|NULL|NULL\n2026-12-15|921600|loader\n2026-12-15|NULL|NULL\n");
}

TEST_F(SqliteRecord, TheReportCountsDaysAndFailuresByText)
{
    std::unique_ptr<CSqliteRecord> pRecord = Open();
    ASSERT_TRUE(pRecord);
    std::string strError;
    for (const auto& [pszDay, pszOutcome, pszMessage] :
         {std::tuple{"2026-12-14", "success", "다운로드 완료!"}, std::tuple{"2026-12-15", "failure", "지우기 실패!"},
          std::tuple{"2026-12-15", "success", "다운로드 완료!"}, std::tuple{"2026-12-15", "failure", "비교 오류!"},
          std::tuple{"2026-12-14", "failure", "지우기 실패!"}, std::tuple{"2026-12-15", "refused", "데이터가 없습니다!"}})
        ASSERT_TRUE(pRecord->Add(MakeRow(pszDay, pszOutcome, pszMessage), strError)) << strError;

    CRecordReport report;
    ASSERT_TRUE(pRecord->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 2u);
    EXPECT_EQ(report.days[0].strDay, "2026-12-14");
    EXPECT_EQ(report.days[0].nDownloads, 2);
    EXPECT_EQ(report.days[0].nSuccesses, 1);
    EXPECT_EQ(report.days[0].nFailures, 1);
    EXPECT_EQ(report.days[1].nDownloads, 4);
    EXPECT_EQ(report.days[1].nFailures, 2);
    EXPECT_EQ(report.days[1].nRefused, 1);
    const std::vector<std::pair<std::string, int>> failures = {
        {"지우기 실패!", 2}, {"데이터가 없습니다!", 1}, {"비교 오류!", 1}};
    EXPECT_EQ(report.failures, failures);
}

TEST_F(SqliteRecord, TwoProcessesAddingToOneFileLoseNoRowAndAKilledWriterLosesNoCommittedOne)
{
    ASSERT_TRUE(Open()) << "the file and its table exist before the writers start";
    constexpr int ROWS = 100;
    const auto writer = [this](const char* pszStation) {
        return [this, pszStation] {
            std::string strError;
            std::unique_ptr<CSqliteRecord> pRecord = CSqliteRecord::Open(m_strPath, strError);
            for (int i = 0; pRecord && i < ROWS; ++i) {
                CDownloadRow row = MakeRow("2026-12-15", "success", "다운로드 완료!");
                row.strStation = pszStation;
                if (!pRecord->Add(row, strError))
                    return 1;
            }
            // Killed with the connection open: no close, no checkpoint.
            return pRecord ? (::raise(SIGKILL), 0) : 2;
        };
    };
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0)
        ::_exit(writer("a")());
    EXPECT_EQ(RunForked(writer("b"), std::chrono::seconds(120)), 128 + SIGKILL);
    int nStatus = 0;
    ::waitpid(first, &nStatus, 0);
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL);

    EXPECT_EQ(Query("SELECT station, count(*), sum(outcome = 'success') FROM downloads GROUP BY station ORDER BY station"),
              "a|100|100\nb|100|100\n");
}

// Processes that start together find no file yet: each creates it, sets
// WAL and the table, and adds its row; none is turned away.
TEST_F(SqliteRecord, ProcessesCreatingTheFileAtOnceAllAddTheirRow)
{
    constexpr int PROCESSES = 8;
    constexpr int ROUNDS = 5;
    for (int nRound = 0; nRound < ROUNDS; ++nRound) {
        std::filesystem::remove(m_strPath);
        std::filesystem::remove(m_strPath + "-wal");
        std::filesystem::remove(m_strPath + "-shm");
        std::vector<pid_t> children;
        for (int i = 0; i < PROCESSES; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::string strError;
                std::unique_ptr<CSqliteRecord> pRecord = CSqliteRecord::Open(m_strPath, strError);
                if (!pRecord)
                    ::_exit(1);
                ::_exit(pRecord->Add(MakeRow("2026-12-15", "success", "다운로드 완료!"), strError) ? 0 : 2);
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int nStatus = 0;
            ::waitpid(pid, &nStatus, 0);
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "round " << nRound << ": " << nStatus;
        }
        EXPECT_EQ(Query("SELECT count(*) FROM downloads"), std::to_string(PROCESSES) + "\n") << "round " << nRound;
    }
}

// A file an earlier build made: the new columns are added, its rows get an
// identity and their place in the station's order, and rows an earlier build
// still adds afterwards get theirs before they are forwarded.
TEST_F(SqliteRecord, AnEarlierBuildsFileIsUpgradedAndKeepsWorking)
{
    const char* const pszOldRow =
        "INSERT INTO downloads (started_at, station, port, device, image_path, options, outcome, message, duration_ms)"
        " VALUES ('2026-12-01T00:00:00.000Z', 'old', 'COM1', '/dev/ttyUSB0', '/a.bin', '', 'success', 'ok', 1);";
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb,
                           "CREATE TABLE downloads (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, station TEXT NOT NULL,"
                           " port TEXT NOT NULL, device TEXT NOT NULL, chip_pid INTEGER, chip_name TEXT, chip_uid TEXT,"
                           " image_path TEXT NOT NULL, image_size INTEGER, image_code TEXT, image_sha256 TEXT,"
                           " options TEXT NOT NULL, outcome TEXT NOT NULL CHECK (outcome IN ('success', 'failure',"
                           " 'refused')), message TEXT NOT NULL, duration_ms INTEGER NOT NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, pszOldRow, nullptr, nullptr, nullptr), SQLITE_OK);

    std::unique_ptr<CSqliteRecord> pRecord = Open();
    ASSERT_TRUE(pRecord);
    std::string strError;
    CDownloadRow row = MakeRow("2026-12-15", "success", "다운로드 완료!");
    row.nSerial = 42;
    ASSERT_TRUE(pRecord->Add(row, strError)) << strError;
    EXPECT_EQ(Query("SELECT version FROM schema_version"), "2\n");
    EXPECT_EQ(Dump("station, station_seq, tool_version, serial, length(row_uid), substr(row_uid, 15, 1)"),
              "old|1|NULL|NULL|36|4\nline-3|2|1.1.0|42|36|4\n");

    // An earlier build on the same station after the upgrade.
    ASSERT_EQ(sqlite3_exec(pDb, pszOldRow, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    std::vector<CJournalRow> rows;
    ASSERT_TRUE(pRecord->ReadWaiting(10, rows, strError)) << strError;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].nStationSeq, 3);
    EXPECT_EQ(rows[2].strUid.size(), 36u);
    EXPECT_EQ(std::set<std::string>({rows[0].strUid, rows[1].strUid, rows[2].strUid}).size(), 3u);
    EXPECT_EQ(rows[1].row.nSerial, 42u);
    EXPECT_EQ(pRecord->Waiting(strError), 3);
    ASSERT_TRUE(pRecord->MarkForwarded(rows[1].nId, strError)) << strError;
    ASSERT_TRUE(pRecord->MarkForwarded(rows[0].nId, strError)) << "a late mark never moves it back";
    EXPECT_EQ(pRecord->Waiting(strError), 1);
}

TEST_F(SqliteRecord, AFileOfANewerBuildIsRefused)
{
    ASSERT_TRUE(Open());
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    std::string strError;
    EXPECT_FALSE(CSqliteRecord::Open(m_strPath, strError));
    EXPECT_NE(strError.find("newer"), std::string::npos) << strError;
}

TEST_F(SqliteRecord, OnlyARegularFileIsARecord)
{
    std::string strError;
    EXPECT_FALSE(CSqliteRecord::Open("/dev/null", strError));
    EXPECT_NE(strError.find("not a regular file"), std::string::npos) << strError;
    ASSERT_EQ(::mkfifo((m_strDir + "/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(CSqliteRecord::Open(m_strDir + "/fifo", strError)) << "a FIFO would block";
    EXPECT_FALSE(CSqliteRecord::Open(m_strDir + "/missing/downloads.db", strError));
}

// A file an earlier version made refuses 'interrupted': opened for adding,
// its table takes it, with every row kept; other processes opening it at once
// all find it so.
TEST_F(SqliteRecord, AnEarlierFileIsWidenedForInterruptedRunsAndKeepsItsRows)
{
    constexpr int PROCESSES = 4;
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pDb,
                               "PRAGMA journal_mode=WAL;"
                               "CREATE TABLE downloads (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, station TEXT"
                               " NOT NULL, port TEXT NOT NULL, device TEXT NOT NULL, chip_pid INTEGER, chip_name TEXT,"
                               " chip_uid TEXT, image_path TEXT NOT NULL, image_size INTEGER, image_code TEXT,"
                               " image_sha256 TEXT, options TEXT NOT NULL, outcome TEXT NOT NULL CHECK (outcome IN"
                               " ('success', 'failure', 'refused')), message TEXT NOT NULL, duration_ms INTEGER NOT NULL);"
                               "INSERT INTO downloads VALUES (7, '2026-12-14T08:00:00.000Z', 'old', 'COM1', '/dev/x',"
                               " 1040, NULL, NULL, '/a.bin', 10, '0A0B', NULL, 'verify', 'failure', '지우기 실패!', 5);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    }
    std::vector<pid_t> children;
    for (int i = 0; i < PROCESSES; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string strError;
            std::unique_ptr<CSqliteRecord> pRecord = CSqliteRecord::Open(m_strPath, strError);
            if (!pRecord)
                ::_exit(1);
            ::_exit(pRecord->Add(MakeRow("2026-12-15", "interrupted", "다운로드 중단!"), strError) ? 0 : 2);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    }
    EXPECT_EQ(Query("SELECT id, station, chip_pid, image_size, outcome, message FROM downloads WHERE id = 7"),
              "7|old|1040|10|failure|지우기 실패!\n");
    EXPECT_EQ(Query("SELECT outcome, count(*) FROM downloads GROUP BY outcome"),
              "failure|1\ninterrupted|" + std::to_string(PROCESSES) + "\n");
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name = 'downloads_new'"), "0\n")
        << "nothing left of the copy";

    std::unique_ptr<CSqliteRecord> pRecord = Open();
    ASSERT_TRUE(pRecord);
    std::string strError;
    EXPECT_FALSE(pRecord->Add(MakeRow("2026-12-15", "aborted", ""), strError)) << "still only the outcomes it knows";
    CRecordReport report;
    ASSERT_TRUE(pRecord->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 2u);
    EXPECT_EQ(report.days[1].nDownloads, PROCESSES);
    EXPECT_EQ(report.days[1].nInterrupted, PROCESSES);
    EXPECT_EQ(report.days[1].nFailures, 0) << "an interruption is no failure";
    const std::vector<std::pair<std::string, int>> failures = {{"지우기 실패!", 1}};
    EXPECT_EQ(report.failures, failures) << "nor among the failures by text";
}

// For the report the file is only read: a missing one is not made, and
// nothing about the file changes (not its journal mode, not a byte).
TEST_F(SqliteRecord, ReadingForTheReportChangesNothing)
{
    std::string strError;
    EXPECT_FALSE(CSqliteRecord::OpenForReading(m_strPath, strError));
    EXPECT_FALSE(strError.empty());
    EXPECT_FALSE(std::filesystem::exists(m_strPath));
    EXPECT_FALSE(CSqliteRecord::OpenForReading("/dev/null", strError));
    EXPECT_NE(strError.find("not a regular file"), std::string::npos) << strError;

    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE downloads (started_at TEXT, outcome TEXT, message TEXT);"
                                    "INSERT INTO downloads VALUES ('2026-12-15T08:00:00.000Z', 'success', 'ok');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    }
    const std::string strBefore = ReadWholeFile(m_strPath);
    std::unique_ptr<CSqliteRecord> pRecord = CSqliteRecord::OpenForReading(m_strPath, strError);
    ASSERT_TRUE(pRecord) << strError;
    CRecordReport report;
    ASSERT_TRUE(pRecord->Report(report, strError)) << strError;
    ASSERT_EQ(report.days.size(), 1u);
    EXPECT_EQ(report.days[0].nSuccesses, 1);
    EXPECT_FALSE(pRecord->Add(MakeRow("2026-12-15", "success", "다운로드 완료!"), strError)) << "read only";
    pRecord.reset();
    EXPECT_EQ(ReadWholeFile(m_strPath), strBefore);
    EXPECT_EQ(Query("PRAGMA journal_mode"), "delete\n");
    EXPECT_FALSE(std::filesystem::exists(m_strPath + "-wal"));
}

}  // namespace
