#include "app/RecordStore.h"

#ifdef QUORVEL_HAVE_SQLITE
#include "app/SqliteRecord.h"
#else
#include "app/NullRecord.h"
#endif

std::unique_ptr<CDownloadRecord> OpenDownloadRecord(const std::string& strPath, std::string& strError)
{
#ifdef QUORVEL_HAVE_SQLITE
    return CSqliteRecord::Open(strPath, strError);
#else
    (void)strPath;
    (void)strError;
    return std::make_unique<CNullRecord>();
#endif
}

bool BuildKeepsRecord()
{
#ifdef QUORVEL_HAVE_SQLITE
    return true;
#else
    return false;
#endif
}
