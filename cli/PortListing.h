// quorvel-flash --list-ports: one line per device, the fields separated by
// tabs and "-" for what is not known:
//     DEVICE  STABLE-NAME  VENDOR:PRODUCT  SERIAL  DESCRIPTION
#pragma once

#include "link/PortList.h"

#include <string>
#include <vector>

std::string FormatPortList(const std::vector<CPortInfo>& ports);
