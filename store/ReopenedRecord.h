// A record the settings name but that could not be opened (a folder not
// there, a server the build cannot reach): tried again at each row, so each
// download says its row was not kept until one is, never silently unrecorded.
#pragma once

#include "job/DownloadRecord.h"

#include <memory>
#include <mutex>
#include <string>

class CReopenedRecord : public CDownloadRecord
{
public:
    // strOpenError: why the first opening failed, said until one succeeds.
    CReopenedRecord(std::string strPath, std::string strJournalPath, std::string strOpenError);

    bool Add(const CDownloadRow& row, std::string& strError) override;
    bool Report(CRecordReport& report, std::string& strError) override;
    std::optional<long long> RowsWaiting() override;
    std::optional<bool> ForwardKept() override;

private:
    // The record once it opened; null with strError while it does not. Under m_mutex.
    CDownloadRecord* Opened(std::string& strError);

    const std::string m_strPath;
    const std::string m_strJournalPath;
    std::mutex m_mutex;
    std::string m_strOpenError;
    std::unique_ptr<CDownloadRecord> m_pRecord;
    bool m_bLost = false;       // a row went unkept before it opened
};
