// A record that keeps nothing: the store of a build without SQLite (the
// Windows build: Debian's mingw-w64 has no SQLite library).
#pragma once

#include "job/DownloadRecord.h"

class CNullRecord : public CDownloadRecord
{
public:
    bool Add(const CDownloadRow&, std::string&) override { return true; }
    bool Report(CRecordReport&, std::string& strError) override
    {
        strError = "this build keeps no record";
        return false;
    }
};
