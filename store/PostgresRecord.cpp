#include "store/PostgresRecord.h"

#include "store/RowUid.h"

#include <cstdint>

namespace {

// Every station may start at once: schema changes wait for each other.
constexpr const char* SCHEMA_LOCK = "SELECT pg_advisory_xact_lock(7271203220)";

// Version 1: the rows and the serial numbers.
const char* const SCHEMA_1 =
    "CREATE TABLE downloads ("
    " id BIGSERIAL PRIMARY KEY,"
    " row_uid UUID NOT NULL UNIQUE,"
    " station_seq BIGINT,"
    " started_at TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " device TEXT NOT NULL,"
    " chip_pid INTEGER,"
    " chip_name TEXT,"
    " chip_uid TEXT,"
    " image_path TEXT NOT NULL,"
    " image_size BIGINT,"
    " image_code TEXT,"
    " image_sha256 TEXT,"
    " options TEXT NOT NULL,"
    " outcome TEXT NOT NULL CHECK (outcome IN ('success', 'failure', 'refused')),"
    " message TEXT NOT NULL,"
    " duration_ms BIGINT NOT NULL,"
    " tool_version TEXT,"
    " serial BIGINT,"
    " received_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE INDEX downloads_station ON downloads (station, station_seq);"
    "CREATE TABLE serials ("
    " product TEXT NOT NULL,"
    " serial BIGINT NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('free', 'reserved', 'allocated', 'used', 'void')),"
    " chip_uid TEXT,"
    " station TEXT,"
    " changed_at TIMESTAMPTZ NOT NULL DEFAULT now(),"
    " PRIMARY KEY (product, serial));"
    "CREATE UNIQUE INDEX serials_chip ON serials (product, chip_uid)"
    " WHERE chip_uid IS NOT NULL AND state IN ('allocated', 'used');";

// Version 2: the outcome of a run the operator stopped, which a station's
// journal keeps (without it such a row would hold back every row after it),
// and the line's rate.
const char* const SCHEMA_2 =
    "ALTER TABLE downloads DROP CONSTRAINT IF EXISTS downloads_outcome_check;"
    "ALTER TABLE downloads ADD CONSTRAINT downloads_outcome_check"
    " CHECK (outcome IN ('success', 'failure', 'refused', 'interrupted'));"
    "ALTER TABLE downloads ADD COLUMN IF NOT EXISTS baud INTEGER;";

// Version 3: which program wrote the flash, the RAM loader or the bootloader.
const char* const SCHEMA_3 = "ALTER TABLE downloads ADD COLUMN IF NOT EXISTS written_by TEXT;";

const char* const MIGRATIONS[] = {SCHEMA_1, SCHEMA_2, SCHEMA_3};

const char* const INSERT =
    "INSERT INTO downloads (row_uid, station_seq, started_at, station, port, device, chip_pid, chip_name, chip_uid,"
    " image_path, image_size, image_code, image_sha256, options, outcome, message, duration_ms, tool_version, serial,"
    " baud, written_by)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21)"
    " ON CONFLICT (row_uid) DO NOTHING";

const char* const DAYS =
    "SELECT substr(started_at, 1, 10) AS day, count(*), count(*) FILTER (WHERE outcome = 'success'),"
    " count(*) FILTER (WHERE outcome = 'failure'), count(*) FILTER (WHERE outcome = 'refused'),"
    " count(*) FILTER (WHERE outcome = 'interrupted') FROM downloads GROUP BY day ORDER BY day";

const char* const FAILURES =
    "SELECT message, count(*) AS n FROM downloads WHERE outcome IN ('failure', 'refused') GROUP BY message"
    " ORDER BY n DESC, message";

template <typename T>
std::optional<std::string> Text(const std::optional<T>& value)
{
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}

CPgParams RowParams(const CJournalRow& journal)
{
    const CDownloadRow& row = journal.row;
    return {journal.strUid,
            journal.nStationSeq > 0 ? std::optional<std::string>(std::to_string(journal.nStationSeq)) : std::nullopt,
            row.strStartedAt, row.strStation, row.strPort, row.strDevice, Text(row.wChipId), row.strChipName,
            row.strChipUid, row.strImagePath, Text(row.nImageSize), row.strImageCode, row.strImageSha256,
            row.strOptions, row.strOutcome, row.strMessage, std::to_string(row.nDurationMs),
            row.strToolVersion.empty() ? std::nullopt : std::optional<std::string>(row.strToolVersion),
            Text(row.nSerial), Text(row.nBaud), row.strWrittenBy};
}

bool Migrate(CPgConnection& connection, std::string& strError)
{
    if (!connection.Run(SCHEMA_LOCK, strError) ||
        !connection.Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", strError))
        return false;
    const CPgResult version = connection.Exec("SELECT coalesce(max(version), 0) FROM schema_version");
    if (!version.Ok()) {
        strError = version.Error();
        return false;
    }
    const int nVersion = static_cast<int>(version.Int(0, 0));
    if (nVersion > CPostgresRecord::SCHEMA_VERSION) {
        strError = "the central record's schema is version " + std::to_string(nVersion) + ", newer than this build's";
        return false;
    }
    for (int nNext = nVersion; nNext < CPostgresRecord::SCHEMA_VERSION; ++nNext) {
        if (!connection.Run(MIGRATIONS[nNext], strError))
            return false;
    }
    return connection.Run("DELETE FROM schema_version", strError) &&
           connection.Run("INSERT INTO schema_version (version) VALUES ($1)",
                          {std::to_string(CPostgresRecord::SCHEMA_VERSION)}, strError);
}

}  // namespace

bool CPostgresRecord::Prepare(CPgConnection& connection, std::string& strError)
{
    if (!connection.Connect(strError) || !connection.Run("BEGIN", strError))
        return false;
    if (Migrate(connection, strError) && connection.Run("COMMIT", strError))
        return true;
    std::string strIgnored;
    connection.Run("ROLLBACK", strIgnored);
    return false;
}

bool CPostgresRecord::Connected(std::string& strError)
{
    // A connection that broke is made again; the schema is checked once per connection.
    std::string strIgnored;
    if (m_bPrepared && m_connection.Run("SELECT 1", strIgnored))
        return true;
    m_bPrepared = Prepare(m_connection, strError);
    return m_bPrepared;
}

bool CPostgresRecord::Add(const CDownloadRow& row, std::string& strError)
{
    CJournalRow journal;
    journal.strUid = MakeRowUid();
    journal.row = row;
    if (journal.row.strToolVersion.empty())
        journal.row.strToolVersion = QUORVEL_VERSION;
    return Forward({journal}, strError);
}

bool CPostgresRecord::Forward(const std::vector<CJournalRow>& rows, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    if (!Connected(strError) || !m_connection.Run("BEGIN", strError))
        return false;
    bool bSent = true;
    for (const CJournalRow& row : rows) {
        // Two processes forwarding one station's journal wait for each other, so its order holds.
        if (&row == &rows.front())
            bSent = m_connection.Run("SELECT pg_advisory_xact_lock(hashtext($1))", {row.row.strStation}, strError);
        if (bSent)
            bSent = m_connection.Run(INSERT, RowParams(row), strError);
        if (!bSent)
            break;
    }
    if (bSent && m_connection.Run("COMMIT", strError))
        return true;
    std::string strIgnored;
    m_connection.Run("ROLLBACK", strIgnored);
    return false;
}

bool CPostgresRecord::Report(CRecordReport& report, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    report = CRecordReport{};
    if (!Connected(strError))
        return false;
    const CPgResult days = m_connection.Exec(DAYS);
    const CPgResult failures = m_connection.Exec(FAILURES);
    if (!days.Ok() || !failures.Ok()) {
        strError = days.Ok() ? failures.Error() : days.Error();
        return false;
    }
    for (int i = 0; i < days.Rows(); ++i)
        report.days.push_back({days.Text(i, 0), static_cast<int>(days.Int(i, 1)), static_cast<int>(days.Int(i, 2)),
                               static_cast<int>(days.Int(i, 3)), static_cast<int>(days.Int(i, 4)),
                               static_cast<int>(days.Int(i, 5))});
    for (int i = 0; i < failures.Rows(); ++i)
        report.failures.emplace_back(failures.Text(i, 0), static_cast<int>(failures.Int(i, 1)));
    return true;
}
