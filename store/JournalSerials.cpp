#include "store/JournalSerials.h"

#include "store/SqliteStatement.h"

namespace {

constexpr int64_t LAST_SERIAL = 0xFFFFFFFF;

// The counter's next number, moved on by one; nullopt when the product's numbers are spent.
std::optional<uint32_t> TakeNext(sqlite3* pDb, const std::string& strProduct)
{
    CSqliteStatement start(pDb, "INSERT INTO serial_counter (product, next) VALUES (?1, 1) ON CONFLICT DO NOTHING");
    start.Bind(1, strProduct);
    CSqliteStatement next(pDb, "UPDATE serial_counter SET next = next + 1 WHERE product = ?1 RETURNING next - 1");
    next.Bind(1, strProduct);
    if (!start.Done() || !next.Prepared() || next.Step() != SQLITE_ROW || next.Int64(0) > LAST_SERIAL)
        return std::nullopt;
    return static_cast<uint32_t>(next.Int64(0));
}

}  // namespace

std::unique_ptr<CJournalSerials> CJournalSerials::Open(const std::string& strJournalPath, std::string& strError)
{
    std::unique_ptr<CSqliteRecord> pJournal = CSqliteRecord::Open(strJournalPath, strError);
    return pJournal ? std::unique_ptr<CJournalSerials>(new CJournalSerials(std::move(pJournal))) : nullptr;
}

std::optional<uint32_t> CJournalSerials::HeldBy(sqlite3* pDb, const std::string& strProduct,
                                                const std::optional<std::string>& strChipUid)
{
    if (!strChipUid)
        return std::nullopt;
    CSqliteStatement held(pDb, "SELECT serial FROM serials WHERE product = ?1 AND chip_uid = ?2"
                               " AND state IN ('allocated', 'used') ORDER BY serial DESC LIMIT 1");
    held.Bind(1, strProduct);
    held.Bind(2, *strChipUid);
    if (held.Prepared() && held.Step() == SQLITE_ROW)
        return static_cast<uint32_t>(held.Int64(0));
    return std::nullopt;
}

bool CJournalSerials::Settle(sqlite3* pDb, const std::string& strProduct, uint32_t nSerial, const char* pszState,
                             bool bSynced)
{
    CSqliteStatement settle(pDb, "UPDATE serials SET state = ?3, synced = ?4"
                                 " WHERE product = ?1 AND serial = ?2 AND state = 'allocated'");
    settle.Bind(1, strProduct);
    settle.Bind(2, int64_t{nSerial});
    settle.Bind(3, std::string(pszState));
    settle.Bind(4, int64_t{bSynced ? 1 : 0});
    return settle.Done() && sqlite3_changes(pDb) == 1;
}

bool CJournalSerials::Allocate(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                               CSerialGrant& grant, std::string& strError)
{
    return m_pJournal->Transaction([&](sqlite3* pDb) {
        if (const std::optional<uint32_t> nHeld = HeldBy(pDb, strProduct, strChipUid)) {
            grant = {*nHeld, true};
            return true;
        }
        const std::optional<uint32_t> nNext = TakeNext(pDb, strProduct);
        if (!nNext) {
            strError = "no serial of " + strProduct + " left in the journal's counter";
            return false;
        }
        CSqliteStatement insert(pDb, "INSERT INTO serials (product, serial, state, chip_uid) VALUES (?1, ?2, 'allocated', ?3)");
        insert.Bind(1, strProduct);
        insert.Bind(2, int64_t{*nNext});
        insert.Bind(3, strChipUid);
        grant = {*nNext, false};
        return insert.Done();
    }, strError);
}

bool CJournalSerials::Confirm(const std::string& strProduct, uint32_t nSerial, std::string& strError)
{
    return Change(strProduct, nSerial, "used", strError);
}

bool CJournalSerials::Void(const std::string& strProduct, uint32_t nSerial, std::string& strError)
{
    return Change(strProduct, nSerial, "void", strError);
}

bool CJournalSerials::Change(const std::string& strProduct, uint32_t nSerial, const char* pszState,
                             std::string& strError)
{
    bool bSettled = false;
    const bool bDone = m_pJournal->Transaction([&](sqlite3* pDb) {
        bSettled = Settle(pDb, strProduct, nSerial, pszState, true);
        return true;
    }, strError);
    if (bDone && !bSettled)
        strError = "serial " + std::to_string(nSerial) + " of " + strProduct + " is not one waiting to be settled";
    return bDone && bSettled;
}
