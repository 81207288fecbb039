// The latency timer of a USB-serial adapter: how long its chip holds a short
// answer, such as an ACK, before it sends it to the PC. FTDI chips default to
// 16 ms (FTDI AN232B-04), and a Write Memory waits for three ACKs, so a slow
// timer nearly triples the time of every block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Above this the operator is told how to lower the timer.
constexpr uint32_t QUICK_ADAPTER_MAX_MS = 2;

// The status note for a port whose adapter holds answers nLatencyMs ms:
// what it costs and how to lower it. strDevice: the device opened.
std::string SlowAdapterNote(uint32_t nLatencyMs, const std::string& strDevice);

#ifdef _WIN32
// The FTDI driver's LatencyTimer of the port "COMn", where the driver keeps one.
std::optional<uint32_t> FtdiLatencyTimer(const std::string& strComName);
#else
// The FTDI driver's timer from sysfs (strRoot/ttyUSB0/latency_timer) for a
// device path (links followed); none where the driver has no such file.
std::optional<uint32_t> ReadLatencyTimer(const std::string& strDevice,
                                         const std::string& strRoot = "/sys/bus/usb-serial/devices");
#endif
