// FTDI's VCP driver keeps its settings under the device's instance key:
// HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\<ids>\0000\Device Parameters,
// with PortName ("COM3") and LatencyTimer (ms, a DWORD).
#include "link/AdapterLatency.h"

#include <windows.h>

namespace
{
std::wstring Widen(const std::string& strText)
{
    return std::wstring(strText.begin(), strText.end());
}

std::optional<uint32_t> LatencyOfInstance(HKEY hBus, const wchar_t* pszInstance, const std::wstring& strCom)
{
    const std::wstring strKey = std::wstring(pszInstance) + L"\\0000\\Device Parameters";
    HKEY hKey;
    if (RegOpenKeyExW(hBus, strKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t szPort[64] = {};
    DWORD dwSize = sizeof szPort - sizeof(wchar_t), dwType = 0;
    std::optional<uint32_t> latency;
    if (RegQueryValueExW(hKey, L"PortName", nullptr, &dwType, reinterpret_cast<BYTE*>(szPort), &dwSize) == ERROR_SUCCESS &&
        dwType == REG_SZ && _wcsicmp(szPort, strCom.c_str()) == 0) {
        DWORD dwLatency = 0;
        dwSize = sizeof dwLatency;
        if (RegQueryValueExW(hKey, L"LatencyTimer", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwLatency), &dwSize) ==
                ERROR_SUCCESS &&
            dwType == REG_DWORD)
            latency = dwLatency;
    }
    RegCloseKey(hKey);
    return latency;
}
}

std::optional<uint32_t> FtdiLatencyTimer(const std::string& strComName)
{
    HKEY hBus;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS", 0, KEY_READ, &hBus) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring strCom = Widen(strComName);
    std::optional<uint32_t> latency;
    wchar_t szInstance[256];
    for (DWORD i = 0; !latency; ++i) {
        DWORD dwName = 256;
        if (RegEnumKeyExW(hBus, i, szInstance, &dwName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        latency = LatencyOfInstance(hBus, szInstance, strCom);
    }
    RegCloseKey(hBus);
    return latency;
}
