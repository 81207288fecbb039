#include "sim/BootloaderCommands.h"

#include <cstdio>
#include <cstdlib>

namespace
{
struct CCommandInfo
{
    uint8_t nCode;
    const char* pszName;
    const char* pszParts;   // the later frames, space-separated
};

const CCommandInfo g_commands[] = {
    {BL_GET, "get", ""},
    {BL_GET_VERSION, "get_version", ""},
    {BL_GET_ID, "get_id", ""},
    {BL_READ, "read", "addr len"},
    {BL_GO, "go", "addr"},
    {BL_WRITE, "write", "addr data"},
    {BL_ERASE, "erase", "code"},
    {BL_EXTENDED_ERASE, "extended_erase", "code"},
    {BL_WRITE_PROTECT, "write_protect", "data"},
    {BL_WRITE_UNPROTECT, "write_unprotect", "done"},
    {BL_READOUT_PROTECT, "readout_protect", "done"},
    {BL_READOUT_UNPROTECT, "readout_unprotect", "done"},
    {BL_GET_CHECKSUM, "get_checksum", "addr size poly init"},
};

const CCommandInfo* FindCommand(const std::string& strName)
{
    for (const CCommandInfo& info : g_commands)
        if (strName == info.pszName)
            return &info;
    // Hex form, "0x31".
    if (strName.size() > 2 && strName[0] == '0' && (strName[1] == 'x' || strName[1] == 'X')) {
        char* pEnd = nullptr;
        unsigned long nCode = std::strtoul(strName.c_str() + 2, &pEnd, 16);
        if (*pEnd == '\0')
            for (const CCommandInfo& info : g_commands)
                if (info.nCode == nCode)
                    return &info;
    }
    return nullptr;
}

bool HasPart(const CCommandInfo& info, const std::string& strPart)
{
    std::string strParts = std::string(" ") + info.pszParts + " ";
    return strParts.find(" " + strPart + " ") != std::string::npos;
}
}

std::string CommandName(uint8_t nCode)
{
    for (const CCommandInfo& info : g_commands)
        if (info.nCode == nCode)
            return info.pszName;
    char szHex[8];
    std::snprintf(szHex, sizeof szHex, "0x%02X", nCode);
    return szHex;
}

std::string CanonicalStage(const std::string& strStage)
{
    if (strStage == "sync")
        return strStage;
    size_t nDot = strStage.find('.');
    const CCommandInfo* pInfo = FindCommand(strStage.substr(0, nDot));
    if (!pInfo)
        return "";
    if (nDot == std::string::npos)
        return pInfo->pszName;
    std::string strPart = strStage.substr(nDot + 1);
    return HasPart(*pInfo, strPart) ? std::string(pInfo->pszName) + "." + strPart : "";
}
