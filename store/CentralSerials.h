// Serial numbers from the plant's server: a PostgreSQL sequence per product,
// so no two stations ever get the same number. A station may reserve a block
// beforehand; while the server is away it takes from that block (kept in its
// journal) and tells the server what became of each number when it is back.
// Unused numbers given back are handed out again before the sequence moves on.
#pragma once

#include "store/PgConnection.h"
#include "store/SqliteRecord.h"
#include "job/SerialSource.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CCentralSerials : public CSerialSource
{
public:
    // Null with strError when the URI is not one or the journal cannot be opened.
    static std::unique_ptr<CCentralSerials> Open(const std::string& strUri, const std::string& strJournalPath,
                                                 const std::string& strStation, std::string& strError);

    bool Allocate(const std::string& strProduct, const std::optional<std::string>& strChipUid, CSerialGrant& grant,
                  std::string& strError) override;
    bool Confirm(const std::string& strProduct, uint32_t nSerial, std::string& strError) override;
    bool Void(const std::string& strProduct, uint32_t nSerial, std::string& strError) override;

    // Takes nCount numbers for offline work into the journal; false with strError when the server did not give them.
    bool Reserve(const std::string& strProduct, int nCount, std::string& strError);
    // Gives the reserved numbers not used back to the server; pnReturned, when given, counts them.
    bool ReturnUnused(const std::string& strProduct, std::string& strError, int* pnReturned = nullptr);
    // Tells the server what became of numbers used offline; false while it is away.
    bool Sync(std::string& strError);
    // Reserved numbers left in the journal.
    int Reserved(const std::string& strProduct, std::string& strError);

private:
    CCentralSerials(std::unique_ptr<CSqliteRecord> pJournal, const std::string& strUri, std::string strStation)
        : m_pJournal(std::move(pJournal)), m_connection(strUri), m_strStation(std::move(strStation)) {}
    bool Connected(std::string& strError);
    bool EnsureSequence(const std::string& strProduct, std::string& strSequence, std::string& strError);
    bool AllocateCentrally(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                           CSerialGrant& grant, std::string& strError);
    bool AllocateOffline(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                         CSerialGrant& grant, std::string& strError);
    bool Remember(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                  const CSerialGrant& grant, std::string& strError);
    bool Settle(const std::string& strProduct, uint32_t nSerial, const char* pszState, std::string& strError);
    bool SyncLocked(std::string& strError);
    bool Transaction(const std::function<bool()>& body, std::string& strError);

    std::mutex m_mutex;
    std::unique_ptr<CSqliteRecord> m_pJournal;
    CPgConnection m_connection;
    std::string m_strStation;
    bool m_bPrepared = false;
    std::set<std::string> m_sequences;     // those known to exist
};
