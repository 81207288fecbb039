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

std::string ImageAddress(const CFlashSummary& summary)
{
    if (!summary.bImageLoaded)
        return "null";
    char szAddress[16];
    std::snprintf(szAddress, sizeof szAddress, "0x%08X", summary.nImageAddress);
    return JsonString(szAddress);
}

}  // namespace

std::string FormatFlashSummary(const CFlashSummary& s)
{
    CJsonObject json;
    json.Add("outcome", JsonString(s.strOutcome))
        .Add("exit_status", JsonNumber(s.nExitStatus))
        .Add("status", JsonString(s.strStatus))
        .Add("reason", s.strReason.empty() ? "null" : JsonString(s.strReason))
        .Add("image", JsonString(s.strImage))
        .Add("image_size", s.bImageLoaded ? JsonNumber(s.nImageSize) : "null")
        .Add("image_code", CodeText(s))
        .Add("image_address", ImageAddress(s))
        .Add("bytes", JsonNumber(s.strOutcome == "success" ? s.nImageSize : 0))
        .Add("port", JsonString(s.strPort))
        .Add("device", JsonString(s.strDevice))
        .Add("port_error", s.strPortError.empty() ? "null" : JsonString(s.strPortError))
        .Add("verify", JsonBool(s.bVerify))
        .Add("protect", JsonBool(s.bProtect))
        .Add("unlock", JsonBool(s.bUnlock))
        .Add("run", JsonBool(s.bRunTarget))
        .Add("progress", JsonNumber(s.nProgress))
        .Add("time_ms", JsonNumber(s.nTimeMs))
        .Add("elapsed", JsonString(s.strElapsed))
        .Add("count", s.bCounted ? JsonNumber(s.nCount) : "null");
    return json.Text();
}

bool WriteFlashSummary(const std::string& strPath, const CFlashSummary& summary)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << FormatFlashSummary(summary);
    out.close();
    return !out.fail();
}
