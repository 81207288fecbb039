// The executable's icons for Qt: each drawn from its SVG in res/ at 16, 24,
// 32 and 48 pixels.
#pragma once

#include "base/WinDefs.h"

#include <QIcon>

QIcon QtIconFor(HICON hIcon);
