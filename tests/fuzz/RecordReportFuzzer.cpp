// The record report on any file: the bytes are taken as a record file and
// read for --report. No crash, the file is left as it was (the report only
// reads), and what it reports adds up.
#include "store/SqliteRecord.h"
#include "cli/RecordReport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string RecordPath()
{
    static const std::string strPath = "/tmp/quorvel-fuzz-record-" + std::to_string(::getpid()) + ".db";
    return strPath;
}

std::string ReadBack(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strPath = RecordPath();
    for (const char* pszSuffix : {"", "-wal", "-shm", "-journal"})
        std::remove((strPath + pszSuffix).c_str());
    const std::string strBytes(reinterpret_cast<const char*>(pData), nSize);
    std::ofstream(strPath, std::ios::binary).write(strBytes.data(), static_cast<std::streamsize>(nSize));

    std::string strError;
    std::unique_ptr<CSqliteRecord> pRecord = CSqliteRecord::OpenForReading(strPath, strError);
    CRecordReport report;
    if (pRecord && pRecord->Report(report, strError)) {
        for (const CRecordReport::CDay& day : report.days)
            if (day.nSuccesses + day.nFailures + day.nRefused + day.nInterrupted > day.nDownloads)
                std::abort();
        (void)FormatRecordReport(report);
    }
    pRecord.reset();
    if (ReadBack(strPath) != strBytes)
        std::abort();   // read only: not a byte changed
    return 0;
}
