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

std::string ImageAddress(const CFlashSummary& summary)
{
    if (!summary.bImageLoaded)
        return "null";
    char szAddress[16];
    std::snprintf(szAddress, sizeof szAddress, "0x%08X", summary.nImageAddress);
    return Quote(szAddress);
}

std::string Flag(int bFlag)
{
    return bFlag ? "true" : "false";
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
    add("reason", s.strReason.empty() ? "null" : Quote(s.strReason));
    add("image", Quote(s.strImage));
    add("image_size", s.bImageLoaded ? std::to_string(s.nImageSize) : "null");
    add("image_code", CodeText(s));
    add("image_address", ImageAddress(s));
    add("bytes", std::to_string(s.strOutcome == "success" ? s.nImageSize : 0));
    add("port", Quote(s.strPort));
    add("device", Quote(s.strDevice));
    add("verify", Flag(s.bVerify));
    add("protect", Flag(s.bProtect));
    add("unlock", Flag(s.bUnlock));
    add("run", Flag(s.bRunTarget));
    add("progress", std::to_string(s.nProgress));
    add("time_ms", std::to_string(s.nTimeMs));
    add("elapsed", Quote(s.strElapsed));
    add("count", s.bCounted ? std::to_string(s.nCount) : "null", true);
    return strJson + "}\n";
}

bool WriteFlashSummary(const std::string& strPath, const CFlashSummary& summary)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << FormatFlashSummary(summary);
    out.close();
    return !out.fail();
}
