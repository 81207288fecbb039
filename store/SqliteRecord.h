// The record in an SQLite file on this station. WAL and a busy timeout let
// several processes add to one file; each row is its own transaction,
// synchronised to disk before Add returns. The same file is the station's
// journal when a plant's server is the record: rows wait in it, in order,
// until forwarded.
#pragma once

#include "store/JournalRow.h"
#include "job/DownloadRecord.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

class CSqliteRecord : public CDownloadRecord
{
public:
    // The file's layout this build writes (schema_version); older files are upgraded in place.
    static constexpr int SCHEMA_VERSION = 2;

    // Opens or creates the file with its tables; null with strError when it cannot.
    static std::unique_ptr<CSqliteRecord> Open(const std::string& strPath, std::string& strError);
    // An existing file for Report only, opened read-only: a missing file is
    // refused, nothing is written (a user who may only read it can report).
    static std::unique_ptr<CSqliteRecord> OpenForReading(const std::string& strPath, std::string& strError);
    ~CSqliteRecord() override;

    bool Add(const CDownloadRow& row, std::string& strError) override;
    bool Report(CRecordReport& report, std::string& strError) override;

    // Up to nLimit rows not forwarded yet, oldest first.
    bool ReadWaiting(int nLimit, std::vector<CJournalRow>& rows, std::string& strError);
    // Rows up to nId (the journal's key) reached the plant's server.
    bool MarkForwarded(int64_t nId, std::string& strError);
    std::optional<int64_t> Waiting(std::string& strError);
    // As Waiting, but none at once while another thread uses the file (a row
    // may be waiting out another program's lock).
    std::optional<int64_t> WaitingIfFree();
    // How far the journal has been forwarded (0: nothing yet).
    std::optional<int64_t> ForwardedUpTo(std::string& strError);
    // The highest key of the rows this object added (0: none).
    int64_t LastAdded();
    // body inside one write transaction, committed when it returns true; a
    // body that fails may leave its reason in strError.
    bool Transaction(const std::function<bool(sqlite3*)>& body, std::string& strError);

private:
    explicit CSqliteRecord(sqlite3* pDb) : m_pDb(pDb) {}
    bool ReadDays(CRecordReport& report);
    bool ReadFailures(CRecordReport& report);
    std::string LastError() const;
    // Under m_mutex.
    std::optional<int64_t> CountWaiting(std::string& strError);

    std::mutex m_mutex;     // one statement at a time on the connection
    sqlite3* m_pDb;
    int64_t m_nLastAdded = 0;
};
