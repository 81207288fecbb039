// The simulator's command line.
#pragma once

#include "sim/BootLines.h"
#include "sim/Bootloader.h"
#include "sim/FaultPlan.h"
#include "sim/TimedChip.h"

#include <optional>
#include <string>
#include <vector>

struct CSimOptions
{
    std::string strLink;
    CChipConfig chip;
    CTimingConfig timing;
    CFaultPlan faults;
    std::vector<std::string> faultTexts;
    double dDurationSeconds = 0;        // 0: until stopped
    bool bResetOnClose = false;
    bool bUidGiven = false;
    uint32_t nAdapterLatencyMs = 0;     // 0: the host's port gets every byte as it comes
    uint32_t nLoaderHangAfter = 0;      // a program in RAM hangs after this many bytes; 0: never
    std::optional<CBootLines> bootLines;    // the board's reset and BOOT0 follow the modem lines
    std::string strStatsPath;
    std::string strDumpPath;
    std::string strTracePath;
    std::string strExpectPath;
};

enum class EParse { Run, Help, Error };

EParse ParseSimOptions(int nArgs, char** ppArgs, CSimOptions& options, std::string& strError);
std::string SimUsage();
