// What the chip's option bytes said of its protection, for the summary.
#pragma once

#include <cstdint>
#include <vector>

struct CProtectionState
{
    bool bRead = false;                 // the option bytes were read
    int nRdpLevel = 0;                  // 0, 1 or 2
    std::vector<uint32_t> units;        // write-protected sectors (Write Protect's codes), as last read
};
