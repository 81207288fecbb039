// The record's report (--report) on any bytes of its database file: no
// crash, whatever SQLite makes of a damaged or foreign file, and a report it
// gives counts, per day, no more outcomes than downloads. Each input is
// written to one file in a folder of its own (in memory where /dev/shm is).
#include "store/SqliteRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string g_strPath;

void Check(bool bTrue)
{
    if (!bTrue)
        std::abort();
}

void CheckReport(const CRecordReport& report)
{
    for (const CRecordReport::CDay& day : report.days) {
        Check(day.nDownloads > 0 && day.nSuccesses >= 0 && day.nFailures >= 0 && day.nRefused >= 0);
        Check(static_cast<int64_t>(day.nSuccesses) + day.nFailures + day.nRefused <= day.nDownloads);
    }
    for (const auto& [strText, nCount] : report.failures)
        Check(nCount > 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* pszBase = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string strDir = std::string(pszBase) + "/quorvel-record-fuzz-XXXXXX";
    Check(mkdtemp(strDir.data()) != nullptr);
    g_strPath = strDir + "/record.sqlite";
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(g_strPath).parent_path()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    for (const char* pszSuffix : {"-wal", "-shm", "-journal"})
        std::remove((g_strPath + pszSuffix).c_str());
    std::ofstream(g_strPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));

    std::string strError;
    const std::unique_ptr<CSqliteRecord> pRecord = CSqliteRecord::Open(g_strPath, strError);
    if (!pRecord) {
        Check(!strError.empty());
        return 0;
    }
    CRecordReport report;
    if (pRecord->Report(report, strError))
        CheckReport(report);
    else
        Check(!strError.empty());
    return 0;
}
