// Serial numbers from the station's journal: a counter per product, for a
// station without a plant's server. The chip binding and the void serials are
// kept in the journal's table serials.
#pragma once

#include "store/SqliteRecord.h"
#include "job/SerialSource.h"

#include <memory>
#include <string>

struct sqlite3;

class CJournalSerials : public CSerialSource
{
public:
    static std::unique_ptr<CJournalSerials> Open(const std::string& strJournalPath, std::string& strError);

    bool Allocate(const std::string& strProduct, const std::optional<std::string>& strChipUid, CSerialGrant& grant,
                  std::string& strError) override;
    bool Confirm(const std::string& strProduct, uint32_t nSerial, std::string& strError) override;
    bool Void(const std::string& strProduct, uint32_t nSerial, std::string& strError) override;

    // The same steps on a connection already in a write transaction (the server's serials use them offline).
    static std::optional<uint32_t> HeldBy(sqlite3* pDb, const std::string& strProduct,
                                          const std::optional<std::string>& strChipUid);
    // From 'allocated' to strState; false when the serial is not one allocated here.
    static bool Settle(sqlite3* pDb, const std::string& strProduct, uint32_t nSerial, const char* pszState,
                       bool bSynced);

private:
    explicit CJournalSerials(std::unique_ptr<CSqliteRecord> pJournal) : m_pJournal(std::move(pJournal)) {}
    bool Change(const std::string& strProduct, uint32_t nSerial, const char* pszState, std::string& strError);

    std::unique_ptr<CSqliteRecord> m_pJournal;
};
