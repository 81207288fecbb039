// The plant's record as a station keeps it: each row is committed to the
// station's SQLite journal first (so a run never waits for the network), then
// forwarded to the plant's PostgreSQL server in the journal's order, in the
// background, at start-up and at the end. A row sent twice is stored once, so
// a forward cut half way is simply sent again.
#pragma once

#include "store/PostgresRecord.h"
#include "store/SqliteRecord.h"
#include "job/DownloadRecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CJournaledRecord : public CDownloadRecord
{
public:
    // How long the background waits before trying a server that did not answer.
    static constexpr std::chrono::seconds RETRY_INTERVAL{30};

    // Null with strError when the URI is not one or the journal cannot be opened;
    // a server away is no reason to refuse (its rows wait).
    static std::unique_ptr<CJournaledRecord> Open(const std::string& strUri, const std::string& strJournalPath,
                                                  std::string& strError, bool bBackground = true);
    ~CJournaledRecord() override;

    bool Add(const CDownloadRow& row, std::string& strError) override;
    // The plant's figures, from the server.
    bool Report(CRecordReport& report, std::string& strError) override;
    std::optional<long long> RowsWaiting() override;
    std::optional<bool> ForwardKept() override;

    // Forwards every waiting row now; false with strError when the server stopped it.
    bool ForwardWaiting(std::string& strError);

private:
    CJournaledRecord(std::unique_ptr<CSqliteRecord> pJournal, const std::string& strUri)
        : m_pJournal(std::move(pJournal)), m_central(strUri) {}
    void Forwarding();
    // Counts the journal's waiting rows again, for RowsWaiting.
    void CountWaiting();

    std::unique_ptr<CSqliteRecord> m_pJournal;
    CPostgresRecord m_central;
    std::mutex m_forwardMutex;      // one forward at a time, so the order holds
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_bWoken = true;           // the first round forwards what the last run left
    bool m_bStopping = false;
    std::atomic<long long> m_nWaiting{-1};  // -1: not known
    std::atomic<bool> m_bLost{false};       // a row could not be kept
    std::thread m_thread;
};
