// The serial devices present on this machine, for the port list and for
// quorvel-flash --list-ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CPortInfo
{
    std::string strDevice;          // what Open takes: /dev/ttyUSB0, COM3
    std::string strStableName;      // a name that survives re-plugging (/dev/serial/by-id/...); "" when none
    std::string strVendorProduct;   // USB "0403:6001"; "" for other buses
    std::string strSerial;          // USB serial number; "" when none
    std::string strDescription;     // product or driver; the friendly name on Windows
    std::optional<uint32_t> latencyMs;  // the adapter's latency timer where its driver shows one (FTDI)

    bool operator==(const CPortInfo&) const = default;
};

// Sorted by device name, numbers by value (ttyUSB2 before ttyUSB10).
// Linux: also the devices named in QUORVEL_EXTRA_PORTS (paths separated by
// ':'), such as the pseudo-terminal of a simulated chip.
std::vector<CPortInfo> ListSerialPorts();

#ifndef _WIN32
// Where the Linux lister looks; tests give it a tree of their own.
struct CPortScanRoots
{
    std::string strSysClassTty = "/sys/class/tty";
    std::string strDev = "/dev";
    std::string strById = "/dev/serial/by-id";
    std::string strByPath = "/dev/serial/by-path";
    std::string strUsbSerial = "/sys/bus/usb-serial/devices";
    std::vector<std::string> extraDevices;
};

std::vector<CPortInfo> ListSerialPorts(const CPortScanRoots& roots);
#endif
