#include "store/JournaledRecord.h"

#include "store/PgConnection.h"

namespace {

// Rows sent in one transaction.
constexpr int BATCH_ROWS = 200;

}  // namespace

std::unique_ptr<CJournaledRecord> CJournaledRecord::Open(const std::string& strUri, const std::string& strJournalPath,
                                                         std::string& strError, bool bBackground)
{
    if (!CPgConnection::ValidUri(strUri, strError))
        return nullptr;
    std::unique_ptr<CSqliteRecord> pJournal = CSqliteRecord::Open(strJournalPath, strError);
    if (!pJournal) {
        strError = "the journal " + strError;
        return nullptr;
    }
    std::unique_ptr<CJournaledRecord> pRecord(new CJournaledRecord(std::move(pJournal), strUri));
    pRecord->CountWaiting();
    if (bBackground)
        pRecord->m_thread = std::thread([p = pRecord.get()] { p->Forwarding(); });
    return pRecord;
}

CJournaledRecord::~CJournaledRecord()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_wakeMutex);
            m_bStopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // A short run ends before the background got to its row: one last try.
    std::string strIgnored;
    ForwardWaiting(strIgnored);
}

bool CJournaledRecord::Add(const CDownloadRow& row, std::string& strError)
{
    if (!m_pJournal->Add(row, strError)) {
        m_bLost = true;
        return false;
    }
    CountWaiting();
    {
        std::lock_guard lock(m_wakeMutex);
        m_bWoken = true;
    }
    m_wake.notify_one();
    return true;
}

bool CJournaledRecord::Report(CRecordReport& report, std::string& strError)
{
    const bool bRead = m_central.Report(report, strError);
    CountWaiting();
    report.nWaiting = RowsWaiting();
    return bRead;
}

// Counted again unless a row is being added (it may be waiting out another
// program's lock): then the last count stands.
std::optional<long long> CJournaledRecord::RowsWaiting()
{
    if (const std::optional<int64_t> waiting = m_pJournal->WaitingIfFree())
        m_nWaiting = *waiting;
    const long long nWaiting = m_nWaiting;
    return nWaiting < 0 ? std::nullopt : std::optional<long long>(nWaiting);
}

void CJournaledRecord::CountWaiting()
{
    std::string strError;
    const std::optional<int64_t> waiting = m_pJournal->Waiting(strError);
    m_nWaiting = waiting ? *waiting : -1;
}

std::optional<bool> CJournaledRecord::ForwardKept()
{
    std::string strError;
    ForwardWaiting(strError);
    const std::optional<int64_t> upTo = m_pJournal->ForwardedUpTo(strError);
    return !m_bLost && upTo && *upTo >= m_pJournal->LastAdded();
}

bool CJournaledRecord::ForwardWaiting(std::string& strError)
{
    std::lock_guard lock(m_forwardMutex);
    // Whatever stopped it, the figure the window shows is counted again.
    struct CRecount
    {
        CJournaledRecord& record;
        ~CRecount() { record.CountWaiting(); }
    } recount{*this};
    std::vector<CJournalRow> rows;
    while (m_pJournal->ReadWaiting(BATCH_ROWS, rows, strError)) {
        if (rows.empty())
            return true;
        // Marked only once the server committed them: a cut in between sends them again.
        if (!m_central.Forward(rows, strError) || !m_pJournal->MarkForwarded(rows.back().nId, strError))
            return false;
    }
    return false;
}

void CJournaledRecord::Forwarding()
{
    std::unique_lock lock(m_wakeMutex);
    while (!m_bStopping) {
        if (!m_bWoken)
            m_wake.wait_for(lock, RETRY_INTERVAL, [this] { return m_bWoken || m_bStopping; });
        if (m_bStopping)
            break;
        m_bWoken = false;
        lock.unlock();
        std::string strError;
        ForwardWaiting(strError);
        lock.lock();
    }
}
