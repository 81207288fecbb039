// quorvel-flash --list-ports: one line per device, the fields separated by
// tabs and "-" for what is not known:
//     DEVICE  STABLE-NAME  VENDOR:PRODUCT  SERIAL  DESCRIPTION  LATENCY
// LATENCY is the adapter's latency timer ("16ms") where its driver shows one.
#pragma once

#include "link/PortList.h"

#include <string>
#include <vector>

std::string FormatPortList(const std::vector<CPortInfo>& ports);
