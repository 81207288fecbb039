// The chip's 96-bit unique ID, read with Read Memory at the device table's
// address: 24 hex digits in address order.
#pragma once

#include "chip/BootloaderProtocol.h"
#include "chip/DeviceTable.h"

#include <optional>
#include <string>

// Nothing when the chip refuses the read (readout protection on).
std::optional<std::string> ReadUniqueId(CBootloaderProtocol& protocol, const CDeviceInfo& device);
