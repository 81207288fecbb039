#include "sim/SimReport.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
std::string Quoted(const std::string& strText)
{
    std::string strOut = "\"";
    for (unsigned char c : strText) {
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c < 0x20) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\u%04x", c);
            strOut += sz;
        } else {
            strOut += static_cast<char>(c);
        }
    }
    return strOut + "\"";
}

std::string Decimal(double d)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.1f", d);
    return sz;
}

template <typename T>
std::string OrNull(const std::optional<T>& value)
{
    if (!value)
        return "null";
    std::ostringstream out;
    out << std::boolalpha << *value;
    return out.str();
}
}

std::string ReportJson(const CSimReport& r)
{
    std::ostringstream out;
    out << std::boolalpha << "{\n";
    out << "  \"family\": " << Quoted(r.strFamily) << ",\n";
    char szPid[8];
    std::snprintf(szPid, sizeof szPid, "0x%04X", r.wProductId);
    out << "  \"pid\": " << Quoted(szPid) << ",\n";
    out << "  \"uid\": " << Quoted(r.strUid) << ",\n";
    out << "  \"flash_size\": " << r.nFlashSize << ",\n";
    out << "  \"timing\": " << r.bTiming << ",\n";
    out << "  \"baud\": " << r.nBaud << ",\n";
    out << "  \"bytes_from_host\": " << r.nBytesFromHost << ",\n";
    out << "  \"bytes_to_host\": " << r.nBytesToHost << ",\n";
    out << "  \"frames\": {";
    const char* pszSep = "";
    for (const auto& [strName, nCount] : r.frames) {
        out << pszSep << Quoted(strName) << ": " << nCount;
        pszSep = ", ";
    }
    out << "},\n";
    out << "  \"nacks\": " << r.nNacks << ",\n";
    out << "  \"resets\": " << r.nResets << ",\n";
    out << "  \"overwrites\": " << r.nOverwrites << ",\n";
    out << "  \"lost_while_busy\": " << r.nLost << ",\n";
    out << "  \"ignored\": " << r.nIgnored << ",\n";
    out << "  \"read_blocks\": " << r.nReadBlocks << ",\n";
    out << "  \"blocks_written\": " << r.nBlocksWritten << ",\n";
    out << "  \"erase_calls\": [";
    pszSep = "";
    for (const auto& [strWhat, pages] : r.eraseCalls) {
        out << pszSep << "{\"what\": " << Quoted(strWhat) << ", \"pages\": [";
        for (size_t i = 0; i < pages.size(); ++i)
            out << (i ? ", " : "") << pages[i];
        out << "]}";
        pszSep = ", ";
    }
    out << "],\n";
    out << "  \"boot_lines\": " << (r.strBootLines.empty() ? "null" : Quoted(r.strBootLines)) << ",\n";
    out << "  \"line_changes\": " << r.nLineChanges << ",\n";
    out << "  \"started_application\": " << r.nStartedApplication << ",\n";
    out << "  \"entered_bootloader\": " << r.nEnteredBootloader << ",\n";
    out << "  \"in_application\": " << r.bInApplication << ",\n";
    out << "  \"physical_min_us\": " << r.nPhysicalMinMicros << ",\n";
    out << "  \"chip_us\": " << r.nChipMicros << ",\n";
    out << "  \"line_idle_us\": " << r.nLineIdleMicros << ",\n";
    out << "  \"session_us\": " << r.nSessionMicros << ",\n";
    out << "  \"wall_us\": " << r.nWallMicros << ",\n";
    out << "  \"late_us_mean\": " << Decimal(r.dLateMeanMicros) << ",\n";
    out << "  \"late_us_max\": " << Decimal(r.dLateMaxMicros) << ",\n";
    out << "  \"flash_equals_expected\": " << OrNull(r.flashEqualsExpected) << ",\n";
    out << "  \"go_address\": " << OrNull(r.goAddress) << ",\n";
    out << "  \"protected\": " << r.bProtected << ",\n";
    out << "  \"hung_up\": " << r.bHungUp << ",\n";
    out << "  \"host_opens\": " << r.nHostOpens << ",\n";
    out << "  \"host_closes\": " << r.nHostCloses << ",\n";
    out << "  \"faults\": [";
    pszSep = "";
    for (const std::string& strFault : r.faults) {
        out << pszSep << Quoted(strFault);
        pszSep = ", ";
    }
    out << "]\n}\n";
    return out.str();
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
