// The plant's record in PostgreSQL: every station's rows in one table, each
// row once (its UUID), and the serial numbers' table beside it. The schema is
// created or upgraded here, numbered in schema_version.
#pragma once

#include "store/JournalRow.h"
#include "store/PgConnection.h"
#include "job/DownloadRecord.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPostgresRecord : public CDownloadRecord
{
public:
    static constexpr int SCHEMA_VERSION = 3;

    // Nothing is sent yet: the server is reached on first use.
    explicit CPostgresRecord(std::string strUri) : m_connection(std::move(strUri)) {}

    // A row with an identity made here (no station order): for a station without a journal.
    bool Add(const CDownloadRow& row, std::string& strError) override;
    bool Report(CRecordReport& report, std::string& strError) override;
    // The rows in one transaction, in their order; those already there are left as they are.
    bool Forward(const std::vector<CJournalRow>& rows, std::string& strError);

    // Connects and brings the schema to this build's version.
    static bool Prepare(CPgConnection& connection, std::string& strError);

private:
    bool Connected(std::string& strError);

    std::mutex m_mutex;
    CPgConnection m_connection;
    bool m_bPrepared = false;
};
