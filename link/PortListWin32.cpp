// Serial devices from the registry's SERIALCOMM map (every COM port a driver
// has made), with the friendly name and USB ids of each from SetupAPI's
// Ports class.
#include "link/PortList.h"

#include "link/AdapterLatency.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace
{
// The Ports (COM & LPT) device class.
const GUID GUID_PORTS_CLASS = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::string ToUtf8(const std::wstring& strWide)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, strWide.c_str(), static_cast<int>(strWide.size()), nullptr, 0, nullptr, nullptr);
    std::string strText(static_cast<size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, strWide.c_str(), static_cast<int>(strWide.size()), strText.data(), n, nullptr, nullptr);
    return strText;
}

std::wstring StringValue(HKEY hKey, const wchar_t* pszName)
{
    wchar_t szValue[256] = {};
    DWORD dwSize = sizeof szValue - sizeof(wchar_t);
    DWORD dwType = 0;
    if (RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(szValue), &dwSize) != ERROR_SUCCESS ||
        dwType != REG_SZ)
        return L"";
    return szValue;
}

std::vector<CPortInfo> ComPortsFromDeviceMap()
{
    std::vector<CPortInfo> ports;
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t szName[256], szData[64] = {};
        DWORD dwName = 256, dwData = sizeof szData - sizeof(wchar_t), dwType = 0;
        LONG nResult = RegEnumValueW(hKey, i, szName, &dwName, nullptr, &dwType, reinterpret_cast<BYTE*>(szData), &dwData);
        if (nResult == ERROR_NO_MORE_ITEMS)
            break;
        if (nResult == ERROR_SUCCESS && dwType == REG_SZ && szData[0])
            ports.push_back(CPortInfo{ToUtf8(szData), "", "", "", "", std::nullopt});
    }
    RegCloseKey(hKey);
    return ports;
}

// "USB\VID_0403&PID_6001\A10K3XYZ": "0403:6001", and the last part as the
// serial number unless Windows made it up (it then holds '&').
void AddIds(const std::wstring& strInstance, CPortInfo& info)
{
    std::wstring strUpper = strInstance;
    for (wchar_t& c : strUpper)
        c = static_cast<wchar_t>(std::towupper(c));
    size_t nVid = strUpper.find(L"VID_"), nPid = strUpper.find(L"PID_");
    if (nVid == std::wstring::npos || nPid == std::wstring::npos)
        return;
    std::string strIds = ToUtf8(strInstance.substr(nVid + 4, 4) + L":" + strInstance.substr(nPid + 4, 4));
    for (char& c : strIds)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    info.strVendorProduct = strIds;
    size_t nLast = strInstance.rfind(L'\\');
    if (strUpper.rfind(L"USB\\", 0) == 0 && nLast != std::wstring::npos && strInstance.find(L'&', nLast) == std::wstring::npos)
        info.strSerial = ToUtf8(strInstance.substr(nLast + 1));
}

void AddDetails(std::vector<CPortInfo>& ports)
{
    HDEVINFO hDevices = SetupDiGetClassDevsW(&GUID_PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (hDevices == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(hDevices, i, &device); ++i) {
        HKEY hKey = SetupDiOpenDevRegKey(hDevices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (hKey == INVALID_HANDLE_VALUE)
            continue;
        std::string strPort = ToUtf8(StringValue(hKey, L"PortName"));
        RegCloseKey(hKey);
        auto it = std::find_if(ports.begin(), ports.end(), [&](const CPortInfo& p) { return p.strDevice == strPort; });
        if (it == ports.end())
            continue;
        wchar_t szText[512] = {};
        if (SetupDiGetDeviceRegistryPropertyW(hDevices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(szText), sizeof szText - sizeof(wchar_t), nullptr))
            it->strDescription = ToUtf8(szText);
        if (SetupDiGetDeviceInstanceIdW(hDevices, &device, szText, 511, nullptr))
            AddIds(szText, *it);
    }
    SetupDiDestroyDeviceInfoList(hDevices);
}

long ComNumber(const std::string& strName)
{
    return strName.size() > 3 ? std::strtol(strName.c_str() + 3, nullptr, 10) : 0;
}
}

std::vector<CPortInfo> ListSerialPorts()
{
    std::vector<CPortInfo> ports = ComPortsFromDeviceMap();
    AddDetails(ports);
    for (CPortInfo& port : ports)
        port.latencyMs = FtdiLatencyTimer(port.strDevice);
    std::sort(ports.begin(), ports.end(), [](const CPortInfo& a, const CPortInfo& b) {
        return ComNumber(a.strDevice) != ComNumber(b.strDevice) ? ComNumber(a.strDevice) < ComNumber(b.strDevice)
                                                                : a.strDevice < b.strDevice;
    });
    return ports;
}
