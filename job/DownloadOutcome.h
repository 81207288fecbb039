// How a download ended, for whoever asked for it.
#pragma once

#include "link/PortError.h"

#include <cstdint>
#include <string>

struct CDownloadOutcome
{
    bool bSuccess = false;
    std::string strText;        // the last status text: the failure's, or the success's
    std::string strReason;      // why the failure came, when more is known than strText says
    EPortError ePortError = EPortError::None;   // why the port could not be opened
    uint32_t nWritten = 0;      // bytes written and acknowledged
    uint32_t nVerified = 0;     // bytes read back equal
    uint32_t nMillis = 0;       // from the start of the run to its end
};
