#include "base/StationName.h"

#include <windows.h>

std::string StationName()
{
    char szName[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD nLen = sizeof szName;
    if (!::GetComputerNameA(szName, &nLen))
        return "";
    return std::string(szName, nLen);
}
