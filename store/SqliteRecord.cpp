#include "store/SqliteRecord.h"

#include "store/RowUid.h"
#include "store/SqliteStatement.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>

#ifdef _WIN32
#include "base/TextCodingWin32.h"
#endif

namespace {

// A version 4 UUID made by SQLite, for rows written before the journal made its own.
#define ROW_UID_SQL                                                                                              \
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' ||" \
    " substr('89ab', 1 + abs(random() % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

// Time enough for another station's process to finish its row.
constexpr int BUSY_TIMEOUT_MS = 10000;

// The first table's columns; later ones are added (NEW_COLUMNS below).
#define FIRST_COLUMNS \
    " id INTEGER PRIMARY KEY," \
    " started_at TEXT NOT NULL," \
    " station TEXT NOT NULL," \
    " port TEXT NOT NULL," \
    " device TEXT NOT NULL," \
    " chip_pid INTEGER," \
    " chip_name TEXT," \
    " chip_uid TEXT," \
    " image_path TEXT NOT NULL," \
    " image_size INTEGER," \
    " image_code TEXT," \
    " image_sha256 TEXT," \
    " options TEXT NOT NULL," \
    " outcome TEXT NOT NULL CHECK (outcome IN ('success', 'failure', 'refused', 'interrupted'))," \
    " message TEXT NOT NULL," \
    " duration_ms INTEGER NOT NULL"

const char* const SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS downloads (" FIRST_COLUMNS ");"
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);";

// A file made before runs could be interrupted refuses that outcome: its
// table, with every column added below, is copied into one that takes it.
const char* const OLD_TABLE =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'downloads' AND sql NOT LIKE '%''interrupted''%'";
const char* const WIDEN =
    "CREATE TABLE downloads_new (" FIRST_COLUMNS ","
    " tool_version TEXT, serial INTEGER, row_uid TEXT, station_seq INTEGER, baud INTEGER, written_by TEXT);"
    "INSERT INTO downloads_new SELECT * FROM downloads;"
    "DROP TABLE downloads;"
    "ALTER TABLE downloads_new RENAME TO downloads;";

// Version 2: the columns a plant's server needs, and the journal's own tables.
const char* const UPGRADE_2 =
    "UPDATE downloads SET row_uid = " ROW_UID_SQL ", station_seq = id WHERE row_uid IS NULL;"
    "CREATE UNIQUE INDEX IF NOT EXISTS downloads_row_uid ON downloads (row_uid);"
    "CREATE TABLE IF NOT EXISTS forward_mark (id INTEGER PRIMARY KEY CHECK (id = 1), upto INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS serial_counter (product TEXT PRIMARY KEY, next INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS serials ("
    " product TEXT NOT NULL,"
    " serial INTEGER NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('reserved', 'allocated', 'used', 'void')),"
    " chip_uid TEXT,"
    " synced INTEGER NOT NULL DEFAULT 1,"
    " PRIMARY KEY (product, serial));"
    "CREATE INDEX IF NOT EXISTS serials_chip ON serials (product, chip_uid);"
    "DELETE FROM schema_version;"
    "INSERT INTO schema_version (version) VALUES (2);";

// In this order: WIDEN copies the columns as they stand.
const char* const NEW_COLUMNS[][2] = {{"tool_version", "TEXT"}, {"serial", "INTEGER"}, {"row_uid", "TEXT"},
                                      {"station_seq", "INTEGER"}, {"baud", "INTEGER"},
                                      {"written_by", "TEXT"}};

const char* const INSERT =
    "INSERT INTO downloads (started_at, station, port, device, chip_pid, chip_name, chip_uid, image_path,"
    " image_size, image_code, image_sha256, options, outcome, message, duration_ms, tool_version, serial,"
    " row_uid, station_seq, baud, written_by)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    " (SELECT coalesce(max(id), 0) + 1 FROM downloads), ?19, ?20)";

const char* const MARK = "(SELECT coalesce(max(upto), 0) FROM forward_mark)";

const char* const WAITING_ROWS =
    "SELECT id, row_uid, station_seq, started_at, station, port, device, chip_pid, chip_name, chip_uid,"
    " image_path, image_size, image_code, image_sha256, options, outcome, message, duration_ms, tool_version,"
    " serial, baud, written_by FROM downloads WHERE id > (SELECT coalesce(max(upto), 0) FROM forward_mark)"
    " ORDER BY id LIMIT ?1";

const char* const DAYS =
    "SELECT substr(started_at, 1, 10) AS day, count(*), sum(outcome = 'success'), sum(outcome = 'failure'),"
    " sum(outcome = 'refused'), sum(outcome = 'interrupted') FROM downloads GROUP BY day ORDER BY day";

const char* const FAILURES =
    "SELECT message, count(*) AS n FROM downloads WHERE outcome IN ('failure', 'refused') GROUP BY message"
    " ORDER BY n DESC, message";

// Processes creating the file at once can meet in a lock the busy handler
// does not wait for (one changing the journal mode while another reads the
// schema): the set-up is tried again for as long as the busy timeout.
int Retried(const std::function<int()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    int nResult;
    while ((nResult = step()) == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline)
        sqlite3_sleep(10);
    return nResult;
}

bool HasColumn(sqlite3* pDb, const char* pszColumn)
{
    CSqliteStatement info(pDb, "SELECT 1 FROM pragma_table_info('downloads') WHERE name = ?1");
    info.Bind(1, std::string(pszColumn));
    return info.Prepared() && info.Step() == SQLITE_ROW;
}

// Inside BEGIN IMMEDIATE: one process upgrades, the others find it done.
int UpgradeLocked(sqlite3* pDb)
{
    int nVersion;
    {
        // Finished before the table may be dropped: a statement under way locks it.
        CSqliteStatement version(pDb, "SELECT coalesce(max(version), 1) FROM schema_version");
        if (!version.Prepared() || version.Step() != SQLITE_ROW)
            return sqlite3_errcode(pDb);
        nVersion = version.Int(0);
    }
    if (nVersion > CSqliteRecord::SCHEMA_VERSION)
        return SQLITE_FORMAT;
    if (nVersion == CSqliteRecord::SCHEMA_VERSION)
        return SQLITE_OK;
    for (const auto& column : NEW_COLUMNS) {
        if (HasColumn(pDb, column[0]))
            continue;
        const std::string strAlter = std::string("ALTER TABLE downloads ADD COLUMN ") + column[0] + " " + column[1];
        if (const int nResult = sqlite3_exec(pDb, strAlter.c_str(), nullptr, nullptr, nullptr); nResult != SQLITE_OK)
            return nResult;
    }
    bool bOld;
    {
        CSqliteStatement old(pDb, OLD_TABLE);
        if (!old.Prepared())
            return sqlite3_errcode(pDb);
        bOld = old.Step() == SQLITE_ROW;
    }
    if (bOld)
        if (const int nResult = sqlite3_exec(pDb, WIDEN, nullptr, nullptr, nullptr); nResult != SQLITE_OK)
            return nResult;
    return sqlite3_exec(pDb, UPGRADE_2, nullptr, nullptr, nullptr);
}

int Upgrade(sqlite3* pDb)
{
    const int nBegin = Retried([pDb] { return sqlite3_exec(pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); });
    if (nBegin != SQLITE_OK)
        return nBegin;
    const int nResult = UpgradeLocked(pDb);
    sqlite3_exec(pDb, nResult == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return nResult;
}

int SetUp(sqlite3* pDb)
{
    const int nResult = Retried([pDb] { return sqlite3_exec(pDb, SCHEMA, nullptr, nullptr, nullptr); });
    return nResult == SQLITE_OK ? Upgrade(pDb) : nResult;
}

// Runs a query and hands each row to onRow; false when it did not run to its end.
bool EachRow(CSqliteStatement& query, const std::function<void(const CSqliteStatement&)>& onRow)
{
    if (!query.Prepared())
        return false;
    int nStep;
    while ((nStep = query.Step()) == SQLITE_ROW)
        onRow(query);
    return nStep == SQLITE_DONE;
}

// SQLite would take a device or a FIFO too; only a regular file, or a name not taken yet, is a record.
bool IsRegularOrMissing(const std::string& strPath)
{
#ifdef _WIN32
    // The path is UTF-8, as SQLite takes it; stat() would read it in the ANSI code page.
    struct _stat64 st;
    return ::_wstat64(Utf8ToWide(strPath).c_str(), &st) != 0 ? errno == ENOENT : (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    return ::stat(strPath.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
#endif
}

}  // namespace

std::unique_ptr<CSqliteRecord> CSqliteRecord::Open(const std::string& strPath, std::string& strError)
{
    if (!IsRegularOrMissing(strPath)) {
        strError = strPath + " is not a regular file";
        return nullptr;
    }
    sqlite3* pDb = nullptr;
    const int nFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(strPath.c_str(), &pDb, nFlags, nullptr) != SQLITE_OK) {
        strError = pDb ? sqlite3_errmsg(pDb) : "out of memory";
        sqlite3_close(pDb);
        return nullptr;
    }
    sqlite3_busy_timeout(pDb, BUSY_TIMEOUT_MS);
    std::unique_ptr<CSqliteRecord> pRecord(new CSqliteRecord(pDb));
    if (const int nResult = SetUp(pDb); nResult != SQLITE_OK) {
        strError = strPath + ": " + (nResult == SQLITE_FORMAT ? "written by a newer version" : pRecord->LastError());
        return nullptr;
    }
    return pRecord;
}

std::unique_ptr<CSqliteRecord> CSqliteRecord::OpenForReading(const std::string& strPath, std::string& strError)
{
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0) {
        strError = strPath + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        strError = strPath + " is not a regular file";
        return nullptr;
    }
    // Read-only: nothing is made, no journal mode set, no table added.
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        strError = pDb ? sqlite3_errmsg(pDb) : "out of memory";
        sqlite3_close(pDb);
        return nullptr;
    }
    sqlite3_busy_timeout(pDb, BUSY_TIMEOUT_MS);
    return std::unique_ptr<CSqliteRecord>(new CSqliteRecord(pDb));
}

CSqliteRecord::~CSqliteRecord()
{
    sqlite3_close(m_pDb);
}

bool CSqliteRecord::Add(const CDownloadRow& row, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    CSqliteStatement insert(m_pDb, INSERT);
    if (insert.Prepared()) {
        insert.Bind(1, row.strStartedAt);
        insert.Bind(2, row.strStation);
        insert.Bind(3, row.strPort);
        insert.Bind(4, row.strDevice);
        insert.Bind(5, row.wChipId);
        insert.Bind(6, row.strChipName);
        insert.Bind(7, row.strChipUid);
        insert.Bind(8, row.strImagePath);
        insert.Bind(9, row.nImageSize);
        insert.Bind(10, row.strImageCode);
        insert.Bind(11, row.strImageSha256);
        insert.Bind(12, row.strOptions);
        insert.Bind(13, row.strOutcome);
        insert.Bind(14, row.strMessage);
        insert.Bind(15, int64_t{row.nDurationMs});
        insert.Bind(16, row.strToolVersion.empty() ? std::string(QUORVEL_VERSION) : row.strToolVersion);
        insert.Bind(17, row.nSerial);
        insert.Bind(18, MakeRowUid());
        insert.Bind(19, row.nBaud);
        insert.Bind(20, row.strWrittenBy);
        if (insert.Step() == SQLITE_DONE) {
            m_nLastAdded = std::max(m_nLastAdded, static_cast<int64_t>(sqlite3_last_insert_rowid(m_pDb)));
            return true;
        }
    }
    strError = LastError();
    return false;
}

bool CSqliteRecord::Report(CRecordReport& report, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    report = CRecordReport{};
    if (ReadDays(report) && ReadFailures(report))
        return true;
    strError = LastError();
    return false;
}

bool CSqliteRecord::ReadDays(CRecordReport& report)
{
    CSqliteStatement query(m_pDb, DAYS);
    return EachRow(query, [&report](const CSqliteStatement& row) {
        report.days.push_back({row.Text(0), row.Int(1), row.Int(2), row.Int(3), row.Int(4), row.Int(5)});
    });
}

bool CSqliteRecord::ReadFailures(CRecordReport& report)
{
    CSqliteStatement query(m_pDb, FAILURES);
    return EachRow(query, [&report](const CSqliteStatement& row) {
        report.failures.emplace_back(row.Text(0), row.Int(1));
    });
}

std::string CSqliteRecord::LastError() const
{
    return sqlite3_errmsg(m_pDb);
}

bool CSqliteRecord::ReadWaiting(int nLimit, std::vector<CJournalRow>& rows, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    rows.clear();
    // Rows an older build added to an upgraded file come without an identity.
    const std::string strFill = std::string("UPDATE downloads SET row_uid = ") + ROW_UID_SQL +
                                ", station_seq = id WHERE row_uid IS NULL AND id > " + MARK;
    bool bRead = sqlite3_exec(m_pDb, strFill.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (bRead) {
        CSqliteStatement query(m_pDb, WAITING_ROWS);
        query.Bind(1, int64_t{nLimit});
        bRead = EachRow(query, [&rows](const CSqliteStatement& q) {
            CJournalRow journal;
            journal.nId = q.Int64(0);
            journal.strUid = q.Text(1);
            journal.nStationSeq = q.Int64(2);
            CDownloadRow& row = journal.row;
            row.strStartedAt = q.Text(3);
            row.strStation = q.Text(4);
            row.strPort = q.Text(5);
            row.strDevice = q.Text(6);
            if (!q.Null(7))
                row.wChipId = static_cast<uint16_t>(q.Int(7));
            row.strChipName = q.OptionalText(8);
            row.strChipUid = q.OptionalText(9);
            row.strImagePath = q.Text(10);
            if (!q.Null(11))
                row.nImageSize = static_cast<uint32_t>(q.Int64(11));
            row.strImageCode = q.OptionalText(12);
            row.strImageSha256 = q.OptionalText(13);
            row.strOptions = q.Text(14);
            row.strOutcome = q.Text(15);
            row.strMessage = q.Text(16);
            row.nDurationMs = static_cast<uint32_t>(q.Int64(17));
            row.strToolVersion = q.Text(18);
            if (!q.Null(19))
                row.nSerial = static_cast<uint32_t>(q.Int64(19));
            if (!q.Null(20))
                row.nBaud = static_cast<uint32_t>(q.Int64(20));
            row.strWrittenBy = q.OptionalText(21);
            rows.push_back(std::move(journal));
        });
    }
    if (!bRead)
        strError = LastError();
    return bRead;
}

bool CSqliteRecord::MarkForwarded(int64_t nId, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    CSqliteStatement mark(m_pDb, "INSERT INTO forward_mark (id, upto) VALUES (1, ?1)"
                                 " ON CONFLICT (id) DO UPDATE SET upto = max(upto, excluded.upto)");
    mark.Bind(1, nId);
    if (mark.Done())
        return true;
    strError = LastError();
    return false;
}

std::optional<int64_t> CSqliteRecord::WaitingIfFree()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    std::string strError;
    return lock ? CountWaiting(strError) : std::nullopt;
}

std::optional<int64_t> CSqliteRecord::Waiting(std::string& strError)
{
    std::lock_guard lock(m_mutex);
    return CountWaiting(strError);
}

std::optional<int64_t> CSqliteRecord::CountWaiting(std::string& strError)
{
    const std::string strCount = std::string("SELECT count(*) FROM downloads WHERE id > ") + MARK;
    CSqliteStatement count(m_pDb, strCount.c_str());
    if (count.Prepared() && count.Step() == SQLITE_ROW)
        return count.Int64(0);
    strError = LastError();
    return std::nullopt;
}

std::optional<int64_t> CSqliteRecord::ForwardedUpTo(std::string& strError)
{
    std::lock_guard lock(m_mutex);
    const std::string strMark = std::string("SELECT ") + MARK;
    CSqliteStatement mark(m_pDb, strMark.c_str());
    if (mark.Prepared() && mark.Step() == SQLITE_ROW)
        return mark.Int64(0);
    strError = LastError();
    return std::nullopt;
}

int64_t CSqliteRecord::LastAdded()
{
    std::lock_guard lock(m_mutex);
    return m_nLastAdded;
}

bool CSqliteRecord::Transaction(const std::function<bool(sqlite3*)>& body, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    strError.clear();
    if (sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        strError = LastError();
        return false;
    }
    if (body(m_pDb) && sqlite3_exec(m_pDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    // The body's own reason, when it gave one.
    if (strError.empty())
        strError = LastError();
    sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}
