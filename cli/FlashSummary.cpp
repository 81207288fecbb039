#include "cli/FlashSummary.h"

#include "sim/JsonObject.h"

#include <cstdio>
#include <fstream>

namespace {

std::string CodeText(const CFlashSummary& summary)
{
    if (!summary.bImageLoaded)
        return "null";
    char szCode[8];
    std::snprintf(szCode, sizeof szCode, "%04X", summary.wCode);
    return JsonString(szCode);
}

std::string OptionalText(const std::optional<std::string>& strText)
{
    return strText ? JsonString(*strText) : "null";
}

std::string ChipIdText(const CChipFacts& chip)
{
    if (!chip.wChipId)
        return "null";
    char szId[8];
    std::snprintf(szId, sizeof szId, "0x%04X", static_cast<unsigned>(*chip.wChipId));
    return JsonString(szId);
}

// What one port did, as an entry of "ports".
std::string PortEntry(const CFlashSummary& s)
{
    return JsonInlineObject({{"port", JsonString(s.strPort)},
                             {"device", JsonString(s.strDevice)},
                             {"outcome", JsonString(s.strOutcome)},
                             {"exit_status", JsonNumber(s.nExitStatus)},
                             {"status", JsonString(s.strStatus)},
                             {"progress", JsonNumber(s.nProgress)},
                             {"time_ms", JsonNumber(s.nTimeMs)},
                             {"elapsed", JsonString(s.strElapsed)},
                             {"chip_pid", ChipIdText(s.chip)},
                             {"chip_name", OptionalText(s.chip.strChipName)},
                             {"chip_uid", OptionalText(s.chip.strChipUid)}});
}

// One entry per port; a single-port run is its own one entry.
std::string PortEntries(const CFlashSummary& s)
{
    std::vector<std::string> entries;
    for (const CFlashSummary& port : s.ports)
        entries.push_back(PortEntry(port));
    if (s.ports.empty())
        entries.push_back(PortEntry(s));
    return JsonArray(entries);
}

}  // namespace

std::string FormatFlashSummary(const CFlashSummary& s)
{
    // A gang run names its ports in "ports" only.
    const bool bOnePort = s.ports.empty();
    CJsonObject json;
    json.Add("outcome", JsonString(s.strOutcome))
        .Add("exit_status", JsonNumber(s.nExitStatus))
        .Add("status", JsonString(s.strStatus))
        .Add("image", JsonString(s.strImage))
        .Add("image_size", s.bImageLoaded ? JsonNumber(s.nImageSize) : "null")
        .Add("image_code", CodeText(s))
        .Add("bytes", JsonNumber(s.strOutcome == "success" ? s.nImageSize : 0))
        .Add("port", bOnePort ? JsonString(s.strPort) : "null")
        .Add("device", bOnePort ? JsonString(s.strDevice) : "null")
        .Add("verify", JsonBool(s.bVerify))
        .Add("protect", JsonBool(s.bProtect))
        .Add("unlock", JsonBool(s.bUnlock))
        .Add("run", JsonBool(s.bRunTarget))
        .Add("progress", JsonNumber(s.nProgress))
        .Add("time_ms", JsonNumber(s.nTimeMs))
        .Add("elapsed", JsonString(s.strElapsed))
        .Add("count", s.bCounted ? JsonNumber(s.nCount) : "null")
        .Add("ports", PortEntries(s));
    return json.Text();
}

bool WriteFlashSummary(const std::string& strPath, const CFlashSummary& summary)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << FormatFlashSummary(summary);
    out.close();
    return !out.fail();
}
