#include "sim/SimReport.h"

#include "base/JsonObject.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace
{
std::string Decimal(double d)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.1f", d);
    return sz;
}

std::vector<std::string> WriteProtectedTexts(const std::vector<uint32_t>& units)
{
    std::vector<std::string> texts;
    for (uint32_t nUnit : units)
        texts.push_back(std::to_string(nUnit));
    return texts;
}

std::string BoolOrNull(const std::optional<bool>& value)
{
    return value ? JsonBool(*value) : "null";
}
}

std::string ReportJson(const CSimReport& r)
{
    std::vector<std::pair<std::string, std::string>> frames;
    for (const auto& [strName, nCount] : r.frames)
        frames.emplace_back(strName, JsonNumber(nCount));
    std::vector<std::string> eraseCalls;
    for (const auto& [strWhat, pages] : r.eraseCalls) {
        std::vector<std::string> pageNumbers;
        for (auto nPage : pages)
            pageNumbers.push_back(JsonNumber(nPage));
        eraseCalls.push_back(JsonInlineObject({{"what", JsonString(strWhat)}, {"pages", JsonArray(pageNumbers)}}));
    }
    std::vector<std::string> faults;
    for (const std::string& strFault : r.faults)
        faults.push_back(JsonString(strFault));
    char szPid[8];
    std::snprintf(szPid, sizeof szPid, "0x%04X", r.wProductId);

    CJsonObject json;
    json.Add("family", JsonString(r.strFamily))
        .Add("pid", JsonString(szPid))
        .Add("uid", JsonString(r.strUid))
        .Add("flash_size", JsonNumber(r.nFlashSize))
        .Add("timing", JsonBool(r.bTiming))
        .Add("baud", JsonNumber(r.nBaud))
        .Add("locked_baud", JsonNumber(r.nLockedBaud))
        .Add("bytes_from_host", JsonNumber(r.nBytesFromHost))
        .Add("bytes_to_host", JsonNumber(r.nBytesToHost))
        .Add("frames", JsonInlineObject(frames))
        .Add("nacks", JsonNumber(r.nNacks))
        .Add("resets", JsonNumber(r.nResets))
        .Add("overwrites", JsonNumber(r.nOverwrites))
        .Add("lost_while_busy", JsonNumber(r.nLost))
        .Add("ignored", JsonNumber(r.nIgnored))
        .Add("read_blocks", JsonNumber(r.nReadBlocks))
        .Add("blocks_written", JsonNumber(r.nBlocksWritten))
        .Add("erase_calls", JsonArray(eraseCalls))
        .Add("boot_lines", r.strBootLines.empty() ? "null" : JsonString(r.strBootLines))
        .Add("adapter_latency_ms", std::to_string(r.nAdapterLatencyMs))
        .Add("low_latency", r.bLowLatency ? "true" : "false")
        .Add("low_latency_requests", std::to_string(r.nLowLatencyRequests))
        .Add("line_changes", JsonNumber(r.nLineChanges))
        .Add("started_application", JsonNumber(r.nStartedApplication))
        .Add("entered_bootloader", JsonNumber(r.nEnteredBootloader))
        .Add("in_application", JsonBool(r.bInApplication))
        .Add("physical_min_us", JsonNumber(r.nPhysicalMinMicros))
        .Add("chip_us", JsonNumber(r.nChipMicros))
        .Add("line_idle_us", JsonNumber(r.nLineIdleMicros))
        .Add("session_us", JsonNumber(r.nSessionMicros))
        .Add("wall_us", JsonNumber(r.nWallMicros))
        .Add("late_us_mean", Decimal(r.dLateMeanMicros))
        .Add("late_us_max", Decimal(r.dLateMaxMicros))
        .Add("flash_equals_expected", BoolOrNull(r.flashEqualsExpected))
        .Add("go_address", JsonNumberOrNull(r.goAddress))
        .Add("protected", JsonBool(r.bProtected))
        .Add("write_protected", JsonArray(WriteProtectedTexts(r.writeProtected)))
        .Add("option_writes", JsonNumber(r.nOptionWrites))
        .Add("hung_up", JsonBool(r.bHungUp))
        .Add("host_opens", JsonNumber(r.nHostOpens))
        .Add("host_closes", JsonNumber(r.nHostCloses))
        .Add("faults", JsonArray(faults));
    return json.Text();
}

bool WriteFileAtomically(const std::string& strPath, const std::string& strText)
{
    std::string strTemp = strPath + ".tmp" + std::to_string(getpid());
    {
        std::ofstream file(strTemp, std::ios::binary | std::ios::trunc);
        file.write(strText.data(), static_cast<std::streamsize>(strText.size()));
        if (!file.flush()) {
            std::remove(strTemp.c_str());
            return false;
        }
    }
    if (std::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        std::remove(strTemp.c_str());
        return false;
    }
    return true;
}
