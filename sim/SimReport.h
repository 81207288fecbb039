// What a run of the simulator did, and its JSON form (the --stats file).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CSimReport
{
    std::string strFamily;
    uint16_t wProductId = 0;
    std::string strUid;             // 24 hex digits, address order
    uint32_t nFlashSize = 0;
    bool bTiming = true;
    uint32_t nBaud = 0;             // the host's rate last seen
    uint32_t nLockedBaud = 0;       // the chip's rate since its sync; 0 when none
    uint64_t nBytesFromHost = 0;
    uint64_t nBytesToHost = 0;
    std::map<std::string, uint64_t> frames;
    uint64_t nNacks = 0;
    uint64_t nResets = 0;
    uint64_t nOverwrites = 0;
    uint64_t nLost = 0;
    uint64_t nIgnored = 0;
    uint64_t nReadBlocks = 0;
    uint64_t nBlocksWritten = 0;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> eraseCalls;
    std::string strBootLines;       // "" without --boot-lines
    uint64_t nLineChanges = 0;
    uint32_t nAdapterLatencyMs = 0;     // 0: no adapter modelled
    bool bLowLatency = false;           // the host's driver asks for low latency now
    uint64_t nLowLatencyRequests = 0;
    uint64_t nStartedApplication = 0;
    uint64_t nEnteredBootloader = 0;
    bool bInApplication = false;
    int64_t nPhysicalMinMicros = 0;
    int64_t nChipMicros = 0;
    int64_t nLineIdleMicros = 0;
    int64_t nSessionMicros = 0;
    int64_t nWallMicros = 0;
    std::optional<bool> flashEqualsExpected;
    std::optional<uint32_t> goAddress;
    bool bProtected = false;
    std::vector<uint32_t> writeProtected;   // Write Protect's codes protected at the end
    uint64_t nOptionWrites = 0;
    bool bHungUp = false;
    int nHostOpens = 0;
    int nHostCloses = 0;
    double dLateMeanMicros = 0;
    double dLateMaxMicros = 0;
    std::vector<std::string> faults;
};

std::string ReportJson(const CSimReport& report);
// Written beside the target and renamed over it: a reader never sees half a file.
bool WriteFileAtomically(const std::string& strPath, const std::string& strText);
