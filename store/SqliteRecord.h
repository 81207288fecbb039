// The record in an SQLite file on this station. WAL and a busy timeout let
// several processes add to one file; each row is its own transaction,
// synchronised to disk before Add returns.
#pragma once

#include "job/DownloadRecord.h"

#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

class CSqliteRecord : public CDownloadRecord
{
public:
    // Opens or creates the file with its table; null with strError when it cannot.
    static std::unique_ptr<CSqliteRecord> Open(const std::string& strPath, std::string& strError);
    // An existing file for Report only, opened read-only: a missing file is
    // refused, nothing is written (a user who may only read it can report).
    static std::unique_ptr<CSqliteRecord> OpenForReading(const std::string& strPath, std::string& strError);
    ~CSqliteRecord() override;

    bool Add(const CDownloadRow& row, std::string& strError) override;
    bool Report(CRecordReport& report, std::string& strError) override;

private:
    explicit CSqliteRecord(sqlite3* pDb) : m_pDb(pDb) {}
    bool ReadDays(CRecordReport& report);
    bool ReadFailures(CRecordReport& report);
    std::string LastError() const;

    std::mutex m_mutex;     // one statement at a time on the connection
    sqlite3* m_pDb;
};
