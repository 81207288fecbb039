// Maps the window's "COMn" names to the devices behind them.
#include "link/PortName.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace
{
std::mutex g_portMutex;
std::map<int, std::string> g_portDevices;

// The n of "COMn" (any case, at most nine digits, n >= 1); nothing for
// any other name.
std::optional<int> ComNumber(const std::string& strName)
{
    if (strName.size() < 4 || strName.size() > 12)
        return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(strName[i])) != "COM"[i])
            return std::nullopt;
    int nNumber = 0;
    for (size_t i = 3; i < strName.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(strName[i])))
            return std::nullopt;
        nNumber = nNumber * 10 + (strName[i] - '0');
    }
    if (nNumber < 1)
        return std::nullopt;
    return nNumber;
}
}

void SetPortDevice(const std::string& strComName, const std::string& strDevice)
{
    std::optional<int> nNumber = ComNumber(strComName);
    if (!nNumber)
        return;
    std::lock_guard lock(g_portMutex);
    // An empty device takes the mapping away.
    if (strDevice.empty())
        g_portDevices.erase(*nNumber);
    else
        g_portDevices[*nNumber] = strDevice;
}

void ClearPortDevices()
{
    std::lock_guard lock(g_portMutex);
    g_portDevices.clear();
}

std::string PortDevicePath(const std::string& strName)
{
    if (!strName.empty() && strName[0] == '/')
        return strName;
    std::optional<int> nNumber = ComNumber(strName);
    if (!nNumber)
        return strName;
    {
        std::lock_guard lock(g_portMutex);
        auto it = g_portDevices.find(*nNumber);
        if (it != g_portDevices.end())
            return it->second;
    }
#ifdef _WIN32
    return strName;
#else
    return "/dev/ttyS" + std::to_string(*nNumber - 1);
#endif
}

int PortNumber(const char* pszName)
{
    if (std::strlen(pszName) < 3)
        return 0;
    int nNumber = 0;
    for (const char* p = pszName + 3; *p >= '0' && *p <= '9' && nNumber < 100000000; ++p)
        nNumber = nNumber * 10 + (*p - '0');
    return nNumber;
}
