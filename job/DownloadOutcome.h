// How a download ended, for whoever asked for it.
#pragma once

#include <cstdint>
#include <string>

struct CDownloadOutcome
{
    bool bSuccess = false;
    std::string strText;        // the last status text: the failure's, or the success's
    uint32_t nWritten = 0;      // bytes written and acknowledged
    uint32_t nVerified = 0;     // bytes read back equal
    uint32_t nMillis = 0;       // from the start of the run to its end
    bool bRefused = false;      // ended before anything was sent to the chip
    std::string strRecordError; // the record could not keep the run's row
};
