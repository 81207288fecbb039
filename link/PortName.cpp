// Maps the window's "COMn" names to the devices behind them.
#include "link/PortName.h"

#include <cctype>

std::optional<int> ComPortNumber(std::string_view strName)
{
    constexpr size_t MAX_DIGITS = 3;
    if (strName.size() < 4 || strName.size() > 3 + MAX_DIGITS || strName[3] == '0')
        return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(strName[i])) != "COM"[i])
            return std::nullopt;
    int nNumber = 0;
    for (char c : strName.substr(3)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        nNumber = nNumber * 10 + (c - '0');
    }
    if (nNumber < COM_PORT_FIRST || nNumber > COM_PORT_LAST)
        return std::nullopt;
    return nNumber;
}

std::string DefaultPortDevice(const std::string& strName)
{
    if (!strName.empty() && strName[0] == '/')
        return strName;
    std::optional<int> nNumber = ComPortNumber(strName);
    if (!nNumber)
        return strName;
#ifdef _WIN32
    return strName;
#else
    return "/dev/ttyS" + std::to_string(*nNumber - 1);
#endif
}

int PortNumber(const char* pszName)
{
    return ComPortNumber(pszName ? pszName : "").value_or(0);
}
