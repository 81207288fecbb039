// The Windows side of the image file chooser (ui/FileDialogEx.h): which
// form of the open-file structure the system is handed.
#pragma once

#include <cstdint>

// Windows NT 5.0 (2000) or later, by the version the system reports.
bool IsNtVersion5OrLater();

// The structure size for the system: the long form (with pvReserved,
// dwReserved and FlagsEx) on NT 5 and later, the short one before.
uint32_t OpenFileNameSize(bool bNtVersion5OrLater);
