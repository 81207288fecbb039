#include "store/CentralSerials.h"

#include "store/JournalSerials.h"
#include "store/PostgresRecord.h"
#include "store/SqliteStatement.h"

namespace {

constexpr const char* SEQUENCE_LOCK = "SELECT pg_advisory_xact_lock(7271203221)";

const char* const HELD =
    "SELECT serial FROM serials WHERE product = $1 AND chip_uid = $2 AND state IN ('allocated', 'used')";
// Numbers given back come first, so a returned block is not lost.
const char* const TAKE_FREE =
    "SELECT serial FROM serials WHERE product = $1 AND state = 'free' ORDER BY serial LIMIT $2"
    " FOR UPDATE SKIP LOCKED";
const char* const SET_STATE =
    "UPDATE serials SET state = $3, chip_uid = $4, station = $5, changed_at = now() WHERE product = $1 AND serial = $2";
const char* const INSERT_STATE =
    "INSERT INTO serials (product, serial, state, chip_uid, station) VALUES ($1, $2, $3, $4, $5)";
// An offline number's fate, told later: only a number not yet settled moves.
const char* const SYNC_STATE =
    "INSERT INTO serials (product, serial, state, chip_uid, station) VALUES ($1, $2, $3, $4, $5)"
    " ON CONFLICT (product, serial) DO UPDATE SET state = excluded.state, chip_uid = excluded.chip_uid,"
    " station = excluded.station, changed_at = now() WHERE serials.state IN ('reserved', 'allocated')";

}  // namespace

std::unique_ptr<CCentralSerials> CCentralSerials::Open(const std::string& strUri, const std::string& strJournalPath,
                                                       const std::string& strStation, std::string& strError)
{
    if (!CPgConnection::ValidUri(strUri, strError))
        return nullptr;
    std::unique_ptr<CSqliteRecord> pJournal = CSqliteRecord::Open(strJournalPath, strError);
    if (!pJournal)
        return nullptr;
    return std::unique_ptr<CCentralSerials>(new CCentralSerials(std::move(pJournal), strUri, strStation));
}

bool CCentralSerials::Connected(std::string& strError)
{
    std::string strIgnored;
    if (m_bPrepared && m_connection.Run("SELECT 1", strIgnored))
        return true;
    m_sequences.clear();
    m_bPrepared = CPostgresRecord::Prepare(m_connection, strError);
    return m_bPrepared;
}

bool CCentralSerials::Transaction(const std::function<bool()>& body, std::string& strError)
{
    if (!m_connection.Run("BEGIN", strError))
        return false;
    if (body() && m_connection.Run("COMMIT", strError))
        return true;
    std::string strIgnored;
    m_connection.Run("ROLLBACK", strIgnored);
    return false;
}

// Made once, by whichever station asks first; its name is the product's digest.
bool CCentralSerials::EnsureSequence(const std::string& strProduct, std::string& strSequence, std::string& strError)
{
    strSequence = "serial_" + m_connection.Exec("SELECT md5($1)", {strProduct}).Text(0, 0);
    if (strSequence == "serial_") {
        strError = m_connection.LastError();
        return false;
    }
    if (m_sequences.count(strSequence))
        return true;
    const bool bMade = Transaction([&] {
        return m_connection.Run(SEQUENCE_LOCK, strError) &&
               m_connection.Run("CREATE SEQUENCE IF NOT EXISTS " + strSequence + " MINVALUE 1 MAXVALUE 4294967295",
                                strError);
    }, strError);
    if (bMade)
        m_sequences.insert(strSequence);
    return bMade;
}

bool CCentralSerials::AllocateCentrally(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                                        CSerialGrant& grant, std::string& strError)
{
    std::string strSequence;
    if (!Connected(strError) || !SyncLocked(strError) || !EnsureSequence(strProduct, strSequence, strError))
        return false;
    return Transaction([&] {
        if (strChipUid) {
            const CPgResult held = m_connection.Exec(HELD, {strProduct, *strChipUid});
            if (!held.Ok())
                return (strError = held.Error(), false);
            if (held.Rows() > 0) {
                grant = {static_cast<uint32_t>(held.Int(0, 0)), true};
                return true;
            }
        }
        const CPgResult free = m_connection.Exec(TAKE_FREE, {strProduct, "1"});
        if (!free.Ok())
            return (strError = free.Error(), false);
        grant.bReused = false;
        if (free.Rows() > 0) {
            grant.nSerial = static_cast<uint32_t>(free.Int(0, 0));
            return m_connection.Run(SET_STATE, {strProduct, std::to_string(grant.nSerial), "allocated", strChipUid,
                                                m_strStation}, strError);
        }
        const CPgResult next = m_connection.Exec("SELECT nextval($1)", {strSequence});
        if (!next.Ok())
            return (strError = next.Error(), false);
        grant.nSerial = static_cast<uint32_t>(next.Int(0, 0));
        return m_connection.Run(INSERT_STATE, {strProduct, std::to_string(grant.nSerial), "allocated", strChipUid,
                                               m_strStation}, strError);
    }, strError);
}

// The journal's copy: the chip's serial is known here even while the server is away.
bool CCentralSerials::Remember(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                               const CSerialGrant& grant, std::string& strError)
{
    if (grant.bReused)
        return true;
    return m_pJournal->Transaction([&](sqlite3* pDb) {
        CSqliteStatement keep(pDb, "INSERT OR REPLACE INTO serials (product, serial, state, chip_uid, synced)"
                                   " VALUES (?1, ?2, 'allocated', ?3, 1)");
        keep.Bind(1, strProduct);
        keep.Bind(2, int64_t{grant.nSerial});
        keep.Bind(3, strChipUid);
        return keep.Done();
    }, strError);
}

bool CCentralSerials::AllocateOffline(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                                      CSerialGrant& grant, std::string& strError)
{
    const std::string strServer = strError;
    bool bFound = false;
    const bool bDone = m_pJournal->Transaction([&](sqlite3* pDb) {
        if (const std::optional<uint32_t> nHeld = CJournalSerials::HeldBy(pDb, strProduct, strChipUid)) {
            grant = {*nHeld, true};
            return bFound = true;
        }
        CSqliteStatement take(pDb, "UPDATE serials SET state = 'allocated', chip_uid = ?2, synced = 0"
                                   " WHERE product = ?1 AND serial = (SELECT min(serial) FROM serials"
                                   " WHERE product = ?1 AND state = 'reserved') RETURNING serial");
        take.Bind(1, strProduct);
        take.Bind(2, strChipUid);
        if (take.Prepared() && take.Step() == SQLITE_ROW) {
            grant = {static_cast<uint32_t>(take.Int64(0)), false};
            bFound = true;
        }
        return true;
    }, strError);
    if (bDone && !bFound)
        strError = strServer + "; no reserved serial of " + strProduct + " left on this station";
    return bDone && bFound;
}

bool CCentralSerials::Allocate(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                               CSerialGrant& grant, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    if (AllocateCentrally(strProduct, strChipUid, grant, strError))
        return Remember(strProduct, strChipUid, grant, strError);
    return AllocateOffline(strProduct, strChipUid, grant, strError);
}

bool CCentralSerials::Confirm(const std::string& strProduct, uint32_t nSerial, std::string& strError)
{
    return Settle(strProduct, nSerial, "used", strError);
}

bool CCentralSerials::Void(const std::string& strProduct, uint32_t nSerial, std::string& strError)
{
    return Settle(strProduct, nSerial, "void", strError);
}

// The journal first (the fact is kept even offline), then the server when it answers.
bool CCentralSerials::Settle(const std::string& strProduct, uint32_t nSerial, const char* pszState,
                             std::string& strError)
{
    std::lock_guard lock(m_mutex);
    bool bSettled = false;
    if (!m_pJournal->Transaction([&](sqlite3* pDb) {
            bSettled = CJournalSerials::Settle(pDb, strProduct, nSerial, pszState, false);
            return true;
        }, strError))
        return false;
    if (!bSettled) {
        strError = "serial " + std::to_string(nSerial) + " of " + strProduct + " is not one waiting to be settled";
        return false;
    }
    std::string strIgnored;
    if (Connected(strIgnored))
        SyncLocked(strIgnored);
    return true;
}

bool CCentralSerials::Sync(std::string& strError)
{
    std::lock_guard lock(m_mutex);
    return Connected(strError) && SyncLocked(strError);
}

bool CCentralSerials::SyncLocked(std::string& strError)
{
    struct CChange
    {
        std::string strProduct;
        int64_t nSerial;
        std::string strState;
        std::optional<std::string> strChipUid;
    };
    std::vector<CChange> changes;
    if (!m_pJournal->Transaction([&](sqlite3* pDb) {
            CSqliteStatement query(pDb, "SELECT product, serial, state, chip_uid FROM serials WHERE synced = 0");
            while (query.Prepared() && query.Step() == SQLITE_ROW)
                changes.push_back({query.Text(0), query.Int64(1), query.Text(2), query.OptionalText(3)});
            return query.Prepared();
        }, strError))
        return false;
    if (changes.empty())
        return true;
    if (!Transaction([&] {
            for (const CChange& change : changes) {
                if (!m_connection.Run(SYNC_STATE, {change.strProduct, std::to_string(change.nSerial), change.strState,
                                                   change.strChipUid, m_strStation}, strError))
                    return false;
            }
            return true;
        }, strError))
        return false;
    // Only what was sent: a change made meanwhile stays to be sent.
    return m_pJournal->Transaction([&](sqlite3* pDb) {
        for (const CChange& change : changes) {
            CSqliteStatement mark(pDb, "UPDATE serials SET synced = 1 WHERE product = ?1 AND serial = ?2 AND state = ?3");
            mark.Bind(1, change.strProduct);
            mark.Bind(2, change.nSerial);
            mark.Bind(3, change.strState);
            if (!mark.Done())
                return false;
        }
        return true;
    }, strError);
}

bool CCentralSerials::Reserve(const std::string& strProduct, int nCount, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    std::string strSequence;
    if (!Connected(strError) || !EnsureSequence(strProduct, strSequence, strError))
        return false;
    std::vector<int64_t> serials;
    const bool bTaken = Transaction([&] {
        const CPgResult free = m_connection.Exec(TAKE_FREE, {strProduct, std::to_string(nCount)});
        if (!free.Ok())
            return (strError = free.Error(), false);
        for (int i = 0; i < free.Rows(); ++i) {
            serials.push_back(free.Int(i, 0));
            if (!m_connection.Run(SET_STATE, {strProduct, std::to_string(serials.back()), "reserved", std::nullopt,
                                              m_strStation}, strError))
                return false;
        }
        while (static_cast<int>(serials.size()) < nCount) {
            const CPgResult next = m_connection.Exec("SELECT nextval($1)", {strSequence});
            if (!next.Ok())
                return (strError = next.Error(), false);
            serials.push_back(next.Int(0, 0));
            if (!m_connection.Run(INSERT_STATE, {strProduct, std::to_string(serials.back()), "reserved", std::nullopt,
                                                 m_strStation}, strError))
                return false;
        }
        return true;
    }, strError);
    // Committed on the server first: a journal that then fails loses numbers, never doubles one.
    return bTaken && m_pJournal->Transaction([&](sqlite3* pDb) {
        for (int64_t nSerial : serials) {
            CSqliteStatement keep(pDb, "INSERT INTO serials (product, serial, state, synced) VALUES (?1, ?2, 'reserved', 1)");
            keep.Bind(1, strProduct);
            keep.Bind(2, nSerial);
            if (!keep.Done())
                return false;
        }
        return true;
    }, strError);
}

bool CCentralSerials::ReturnUnused(const std::string& strProduct, std::string& strError, int* pnReturned)
{
    std::lock_guard lock(m_mutex);
    if (!Connected(strError))
        return false;
    // Out of the journal before the server may hand them to another station:
    // a cut in between loses numbers, never doubles one.
    std::vector<int64_t> serials;
    if (!m_pJournal->Transaction([&](sqlite3* pDb) {
            CSqliteStatement query(pDb, "DELETE FROM serials WHERE product = ?1 AND state = 'reserved' RETURNING serial");
            query.Bind(1, strProduct);
            while (query.Prepared() && query.Step() == SQLITE_ROW)
                serials.push_back(query.Int64(0));
            return query.Prepared();
        }, strError))
        return false;
    if (Transaction([&] {
            for (int64_t nSerial : serials) {
                if (!m_connection.Run("UPDATE serials SET state = 'free', station = NULL, changed_at = now()"
                                      " WHERE product = $1 AND serial = $2 AND state = 'reserved'",
                                      {strProduct, std::to_string(nSerial)}, strError))
                    return false;
            }
            return true;
        }, strError)) {
        if (pnReturned)
            *pnReturned = static_cast<int>(serials.size());
        return true;
    }
    // Still reserved for this station on the server: back into the journal.
    std::string strIgnored;
    m_pJournal->Transaction([&](sqlite3* pDb) {
        for (int64_t nSerial : serials) {
            CSqliteStatement keep(pDb, "INSERT INTO serials (product, serial, state, synced) VALUES (?1, ?2, 'reserved', 1)");
            keep.Bind(1, strProduct);
            keep.Bind(2, nSerial);
            keep.Done();
        }
        return true;
    }, strIgnored);
    return false;
}

int CCentralSerials::Reserved(const std::string& strProduct, std::string& strError)
{
    std::lock_guard lock(m_mutex);
    int nReserved = -1;
    m_pJournal->Transaction([&](sqlite3* pDb) {
        CSqliteStatement count(pDb, "SELECT count(*) FROM serials WHERE product = ?1 AND state = 'reserved'");
        count.Bind(1, strProduct);
        if (count.Prepared() && count.Step() == SQLITE_ROW)
            nReserved = count.Int(0);
        return nReserved >= 0;
    }, strError);
    return nReserved;
}
