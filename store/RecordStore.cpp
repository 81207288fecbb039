#include "store/RecordStore.h"

#ifdef QUORVEL_HAVE_SQLITE
#include "store/SqliteRecord.h"
#endif

std::unique_ptr<CDownloadRecord> OpenDownloadRecord(const std::string& strPath, std::string& strError)
{
#ifdef QUORVEL_HAVE_SQLITE
    return CSqliteRecord::Open(strPath, strError);
#else
    // Asked for a record it cannot keep, the run must not go on as if kept.
    (void)strPath;
    strError = "this build keeps no record (no SQLite)";
    return nullptr;
#endif
}

std::unique_ptr<CDownloadRecord> OpenDownloadRecordForReading(const std::string& strPath, std::string& strError)
{
#ifdef QUORVEL_HAVE_SQLITE
    return CSqliteRecord::OpenForReading(strPath, strError);
#else
    (void)strPath;
    strError = "this build keeps no record (no SQLite)";
    return nullptr;
#endif
}
