#include "store/RecordStore.h"

#ifdef QUORVEL_HAVE_SQLITE
#include "store/SqliteRecord.h"
#endif
#ifdef QUORVEL_HAVE_POSTGRESQL
#include "store/JournaledRecord.h"
#endif

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "base/TextCodingWin32.h"
#endif

namespace {

#ifdef _WIN32
// UTF-8, as every path of the program.
std::string FromEnvironment(const wchar_t* pszName)
{
    const wchar_t* psz = ::_wgetenv(pszName);
    return psz ? WideToUtf8(psz) : "";
}
#else
std::string FromEnvironment(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}
#endif

std::unique_ptr<CDownloadRecord> OpenCentral(const std::string& strUri, std::string& strError,
                                             const std::string& strJournalPath)
{
#ifdef QUORVEL_HAVE_POSTGRESQL
    const std::string strJournal = strJournalPath.empty() ? DefaultJournalPath() : strJournalPath;
    if (strJournalPath.empty()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(strJournal).parent_path(), error);
    }
    return CJournaledRecord::Open(strUri, strJournal, strError);
#else
    (void)strUri;
    (void)strJournalPath;
    strError = "this build cannot reach a PostgreSQL record (no libpq)";
    return nullptr;
#endif
}

}  // namespace

bool IsCentralRecord(const std::string& strPath)
{
    return strPath.rfind("postgresql://", 0) == 0 || strPath.rfind("postgres://", 0) == 0;
}

std::string DefaultJournalPath()
{
#ifdef _WIN32
    return FromEnvironment(L"LOCALAPPDATA") + "\\Quorvel\\journal.db";
#else
    std::filesystem::path base = FromEnvironment("XDG_DATA_HOME");
    if (base.empty() || base.is_relative())
        base = std::filesystem::path(FromEnvironment("HOME")) / ".local" / "share";
    return (base / "quorvel" / "journal.db").string();
#endif
}

std::unique_ptr<CDownloadRecord> OpenDownloadRecord(const std::string& strPath, std::string& strError,
                                                    const std::string& strJournalPath)
{
    if (IsCentralRecord(strPath))
        return OpenCentral(strPath, strError, strJournalPath);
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
