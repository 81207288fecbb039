#include "store/ReopenedRecord.h"

#include "store/RecordStore.h"

CReopenedRecord::CReopenedRecord(std::string strPath, std::string strJournalPath, std::string strOpenError)
    : m_strPath(std::move(strPath)), m_strJournalPath(std::move(strJournalPath)),
      m_strOpenError(std::move(strOpenError))
{
}

CDownloadRecord* CReopenedRecord::Opened(std::string& strError)
{
    if (!m_pRecord) {
        std::string strOpenError;
        m_pRecord = OpenDownloadRecord(m_strPath, strOpenError, m_strJournalPath);
        if (!m_pRecord)
            m_strOpenError = strOpenError;
    }
    strError = m_strOpenError;
    return m_pRecord.get();
}

bool CReopenedRecord::Add(const CDownloadRow& row, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    CDownloadRecord* pRecord = Opened(strError);
    if (pRecord)
        return pRecord->Add(row, strError);
    m_bLost = true;
    return false;
}

bool CReopenedRecord::Report(CRecordReport& report, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    CDownloadRecord* pRecord = Opened(strError);
    return pRecord && pRecord->Report(report, strError);
}

// Never opens: the window asks each second.
std::optional<long long> CReopenedRecord::RowsWaiting()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    return lock && m_pRecord ? m_pRecord->RowsWaiting() : std::nullopt;
}

std::optional<bool> CReopenedRecord::ForwardKept()
{
    std::lock_guard lock(m_mutex);
    if (!m_pRecord)
        return std::nullopt;
    const std::optional<bool> forwarded = m_pRecord->ForwardKept();
    return forwarded && m_bLost ? std::optional<bool>(false) : forwarded;
}
