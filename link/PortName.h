// Port names: the window and the run speak of "COMn"; the device behind
// each comes from the settings file's section "ports" (link/PortMap.h).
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

// The device a name opens when nothing maps it: a name that begins with "/"
// unchanged; "COMn" /dev/ttyS(n-1) (on Windows the name itself); anything
// else unchanged.
std::string DefaultPortDevice(const std::string& strName);

// The n of a COM name ("COM12" gives 12); 0 for any other name.
int PortNumber(const char* pszName);
