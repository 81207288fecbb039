// Port names: the window and the run speak of "COMn"; the device behind
// each comes from the settings file's section "ports".
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The COM names every part accepts: COM1..COM256 (Windows opens COM10 and
// above through the device namespace, up to COM256).
constexpr int COM_PORT_FIRST = 1;
constexpr int COM_PORT_LAST = 256;

// The n of "COMn": "COM" in any case, then n in COM_PORT_FIRST..COM_PORT_LAST
// written without a leading zero; nothing for any other name.
std::optional<int> ComPortNumber(std::string_view strName);

// Where "COMn" is opened from now on (e.g. "COM3" -> "/dev/ttyUSB0").
void SetPortDevice(const std::string& strComName, const std::string& strDevice);
void ClearPortDevices();

// A name that begins with "/" is returned unchanged; "COMn" gives its mapped
// device, else /dev/ttyS(n-1); anything else is returned unchanged.
std::string PortDevicePath(const std::string& strName);

// The n of a COM name ("COM12" gives 12); 0 for any other name.
int PortNumber(const char* pszName);
