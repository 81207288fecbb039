#include "cli/FlashSummary.h"

#include <cstdio>
#include <fstream>

namespace {

std::string Quote(const std::string& strText)
{
    std::string strOut = "\"";
    for (unsigned char c : strText) {
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c < 0x20) {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
            strOut += szEscape;
        } else {
            strOut += static_cast<char>(c);     // UTF-8 passes through
        }
    }
    return strOut + "\"";
}

std::string CodeText(const CFlashSummary& summary)
{
    if (!summary.bImageLoaded)
        return "null";
    char szCode[8];
    std::snprintf(szCode, sizeof szCode, "%04X", summary.wCode);
    return Quote(szCode);
}

std::string Flag(int bFlag)
{
    return bFlag ? "true" : "false";
}

std::string OptionalText(const std::optional<std::string>& strText)
{
    return strText ? Quote(*strText) : "null";
}

std::string ChipIdText(const CChipFacts& chip)
{
    if (!chip.wChipId)
        return "null";
    char szId[8];
    std::snprintf(szId, sizeof szId, "0x%04X", static_cast<unsigned>(*chip.wChipId));
    return Quote(szId);
}

// What one port did, as an entry of "ports".
std::string PortEntry(const CFlashSummary& s)
{
    std::string strJson = "    {";
    auto add = [&strJson](const char* pszKey, const std::string& strValue, bool bLast = false) {
        strJson += std::string("\"") + pszKey + "\": " + strValue + (bLast ? "}" : ", ");
    };
    add("port", Quote(s.strPort));
    add("device", Quote(s.strDevice));
    add("outcome", Quote(s.strOutcome));
    add("exit_status", std::to_string(s.nExitStatus));
    add("status", Quote(s.strStatus));
    add("progress", std::to_string(s.nProgress));
    add("time_ms", std::to_string(s.nTimeMs));
    add("elapsed", Quote(s.strElapsed));
    add("chip_pid", ChipIdText(s.chip));
    add("chip_name", OptionalText(s.chip.strChipName));
    add("chip_uid", OptionalText(s.chip.strChipUid), true);
    return strJson;
}

std::string PortEntries(const CFlashSummary& s)
{
    if (s.ports.empty())
        return "[\n" + PortEntry(s) + "\n  ]";
    std::string strJson = "[\n";
    for (size_t i = 0; i < s.ports.size(); ++i)
        strJson += PortEntry(s.ports[i]) + (i + 1 < s.ports.size() ? ",\n" : "\n");
    return strJson + "  ]";
}

}  // namespace

std::string FormatFlashSummary(const CFlashSummary& s)
{
    std::string strJson = "{\n";
    auto add = [&strJson](const char* pszKey, const std::string& strValue, bool bLast = false) {
        strJson += std::string("  \"") + pszKey + "\": " + strValue + (bLast ? "\n" : ",\n");
    };
    add("outcome", Quote(s.strOutcome));
    add("exit_status", std::to_string(s.nExitStatus));
    add("status", Quote(s.strStatus));
    add("image", Quote(s.strImage));
    add("image_size", s.bImageLoaded ? std::to_string(s.nImageSize) : "null");
    add("image_code", CodeText(s));
    add("bytes", std::to_string(s.strOutcome == "success" ? s.nImageSize : 0));
    add("port", s.ports.empty() ? Quote(s.strPort) : "null");
    add("device", s.ports.empty() ? Quote(s.strDevice) : "null");
    add("verify", Flag(s.bVerify));
    add("protect", Flag(s.bProtect));
    add("unlock", Flag(s.bUnlock));
    add("run", Flag(s.bRunTarget));
    add("progress", std::to_string(s.nProgress));
    add("time_ms", std::to_string(s.nTimeMs));
    add("elapsed", Quote(s.strElapsed));
    add("count", s.bCounted ? std::to_string(s.nCount) : "null");
    add("ports", PortEntries(s), true);
    return strJson + "}\n";
}

bool WriteFlashSummary(const std::string& strPath, const CFlashSummary& summary)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << FormatFlashSummary(summary);
    out.close();
    return !out.fail();
}
