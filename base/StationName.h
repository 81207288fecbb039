// The name of this station (the host), as the record keeps it.
#pragma once

#include <string>

std::string StationName();
