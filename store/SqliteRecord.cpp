#include "store/SqliteRecord.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Time enough for another station's process to finish its row.
constexpr int BUSY_TIMEOUT_MS = 10000;

const char* const MODES =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;";

// The table as made now; TABLE_AS is completed with its name.
const char* const TABLE_AS =
    " ("
    " id INTEGER PRIMARY KEY,"
    " started_at TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " device TEXT NOT NULL,"
    " chip_pid INTEGER,"
    " chip_name TEXT,"
    " chip_uid TEXT,"
    " image_path TEXT NOT NULL,"
    " image_size INTEGER,"
    " image_code TEXT,"
    " image_sha256 TEXT,"
    " options TEXT NOT NULL,"
    " outcome TEXT NOT NULL CHECK (outcome IN ('success', 'failure', 'refused', 'interrupted')),"
    " message TEXT NOT NULL,"
    " duration_ms INTEGER NOT NULL,"
    " baud INTEGER);";

// A record made before the line's rate was kept gets the column; its old rows hold NULL.
const char* const HAS_BAUD = "SELECT baud FROM downloads LIMIT 0";
const char* const ADD_BAUD = "ALTER TABLE downloads ADD COLUMN baud INTEGER";

// A file made before runs could be interrupted refuses that outcome: its
// table is copied into one that takes it, in one transaction, by whichever
// process comes first.
const char* const OLD_TABLE =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'downloads' AND sql NOT LIKE '%''interrupted''%'";
const char* const WIDEN =
    "INSERT INTO downloads_new SELECT * FROM downloads;"
    "DROP TABLE downloads;"
    "ALTER TABLE downloads_new RENAME TO downloads;";

const char* const INSERT =
    "INSERT INTO downloads (started_at, station, port, device, chip_pid, chip_name, chip_uid, image_path,"
    " image_size, image_code, image_sha256, options, outcome, message, duration_ms, baud)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

const char* const DAYS =
    "SELECT substr(started_at, 1, 10) AS day, count(*), sum(outcome = 'success'), sum(outcome = 'failure'),"
    " sum(outcome = 'refused'), sum(outcome = 'interrupted') FROM downloads GROUP BY day ORDER BY day";

const char* const FAILURES =
    "SELECT message, count(*) AS n FROM downloads WHERE outcome IN ('failure', 'refused') GROUP BY message"
    " ORDER BY n DESC, message";

// A statement that finalises itself.
class CStatement
{
public:
    CStatement(sqlite3* pDb, const char* pszSql) { sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr); }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Prepared() const { return m_pStmt != nullptr; }
    void Bind(int nAt, const std::string& strText)
    {
        sqlite3_bind_text(m_pStmt, nAt, strText.c_str(), static_cast<int>(strText.size()), SQLITE_TRANSIENT);
    }
    void Bind(int nAt, const std::optional<std::string>& strText)
    {
        strText ? Bind(nAt, *strText) : static_cast<void>(sqlite3_bind_null(m_pStmt, nAt));
    }
    void Bind(int nAt, int64_t nValue) { sqlite3_bind_int64(m_pStmt, nAt, nValue); }
    int Step() { return sqlite3_step(m_pStmt); }
    std::string Text(int nColumn) const
    {
        const unsigned char* psz = sqlite3_column_text(m_pStmt, nColumn);
        return psz ? reinterpret_cast<const char*>(psz) : "";
    }
    int Int(int nColumn) const { return sqlite3_column_int(m_pStmt, nColumn); }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};

bool Exec(sqlite3* pDb, const std::string& strSql)
{
    return sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool HasRow(sqlite3* pDb, const char* pszSql, int& nResult)
{
    sqlite3_stmt* pStmt = nullptr;
    nResult = sqlite3_prepare_v2(pDb, pszSql, -1, &pStmt, nullptr);
    const int nStep = nResult == SQLITE_OK ? sqlite3_step(pStmt) : nResult;
    sqlite3_finalize(pStmt);
    nResult = nStep == SQLITE_ROW || nStep == SQLITE_DONE ? SQLITE_OK : nStep;
    return nStep == SQLITE_ROW;
}

int WidenOldTable(sqlite3* pDb)
{
    int nResult;
    if (!HasRow(pDb, OLD_TABLE, nResult))
        return nResult;
    if (!Exec(pDb, "BEGIN IMMEDIATE"))
        return sqlite3_errcode(pDb);
    // Another process may have widened it while this one waited for the lock.
    const bool bOld = HasRow(pDb, OLD_TABLE, nResult);
    if (nResult == SQLITE_OK && bOld &&
        !(Exec(pDb, std::string("CREATE TABLE downloads_new") + TABLE_AS) && Exec(pDb, WIDEN)))
        nResult = sqlite3_errcode(pDb);
    if (nResult == SQLITE_OK && Exec(pDb, "COMMIT"))
        return SQLITE_OK;
    nResult = sqlite3_errcode(pDb);
    Exec(pDb, "ROLLBACK");
    return nResult;
}

int SetUpOnce(sqlite3* pDb)
{
    if (!Exec(pDb, MODES) || !Exec(pDb, std::string("CREATE TABLE IF NOT EXISTS downloads") + TABLE_AS))
        return sqlite3_errcode(pDb);
    return SQLITE_OK;
}

// Processes creating the file at once can meet in a lock the busy handler
// does not wait for (one changing the journal mode while another reads the
// schema): the set-up is tried again for as long as the busy timeout.
bool HasBaudColumn(sqlite3* pDb)
{
    sqlite3_stmt* pStmt = nullptr;
    const bool bHas = sqlite3_prepare_v2(pDb, HAS_BAUD, -1, &pStmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(pStmt);
    return bHas;
}

int SetUp(sqlite3* pDb)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    int nResult;
    while (((nResult = SetUpOnce(pDb)) & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline)
        sqlite3_sleep(10);
    // Another station may add the column meanwhile: then it is there all the same.
    while (nResult == SQLITE_OK && !HasBaudColumn(pDb)) {
        nResult = sqlite3_exec(pDb, ADD_BAUD, nullptr, nullptr, nullptr);
        if (nResult == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline) {
            sqlite3_sleep(10);
            nResult = SQLITE_OK;
        } else if (nResult != SQLITE_OK && HasBaudColumn(pDb)) {
            nResult = SQLITE_OK;
        }
    }
    // Once the old table has every column the new one has, its rows copy as they are.
    if (nResult == SQLITE_OK)
        while (((nResult = WidenOldTable(pDb)) & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline)
            sqlite3_sleep(10);
    return nResult;
}

// Runs a query and hands each row to onRow; false when it did not run to its end.
bool EachRow(sqlite3* pDb, const char* pszSql, const std::function<void(const CStatement&)>& onRow)
{
    CStatement query(pDb, pszSql);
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
    struct stat st;
    return ::stat(strPath.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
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
    if (SetUp(pDb) != SQLITE_OK) {
        strError = strPath + ": " + pRecord->LastError();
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
    CStatement insert(m_pDb, INSERT);
    if (insert.Prepared()) {
        insert.Bind(1, row.strStartedAt);
        insert.Bind(2, row.strStation);
        insert.Bind(3, row.strPort);
        insert.Bind(4, row.strDevice);
        if (row.wChipId)
            insert.Bind(5, int64_t{*row.wChipId});
        insert.Bind(6, row.strChipName);
        insert.Bind(7, row.strChipUid);
        insert.Bind(8, row.strImagePath);
        if (row.nImageSize)
            insert.Bind(9, int64_t{*row.nImageSize});
        insert.Bind(10, row.strImageCode);
        insert.Bind(11, row.strImageSha256);
        insert.Bind(12, row.strOptions);
        insert.Bind(13, row.strOutcome);
        insert.Bind(14, row.strMessage);
        insert.Bind(15, int64_t{row.nDurationMs});
        if (row.nBaud)
            insert.Bind(16, int64_t{*row.nBaud});
        if (insert.Step() == SQLITE_DONE)
            return true;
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
    return EachRow(m_pDb, DAYS, [&report](const CStatement& row) {
        report.days.push_back({row.Text(0), row.Int(1), row.Int(2), row.Int(3), row.Int(4), row.Int(5)});
    });
}

bool CSqliteRecord::ReadFailures(CRecordReport& report)
{
    return EachRow(m_pDb, FAILURES, [&report](const CStatement& row) {
        report.failures.emplace_back(row.Text(0), row.Int(1));
    });
}

std::string CSqliteRecord::LastError() const
{
    return sqlite3_errmsg(m_pDb);
}
