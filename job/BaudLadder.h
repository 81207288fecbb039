// The line's rate of a run: the one asked for, or with --baud=auto the
// ladder, fastest first. The bootloader keeps the rate of its first 0x7F
// until it is reset, so a slower rate can be tried only after a reset: with
// boot lines the run resets the chip through them and steps down; without,
// it tries one rate and says that the board must be reset first.
#pragma once

#include "job/DownloadRequest.h"

#include <cstdint>
#include <optional>

// The rate the port opens at.
uint32_t FirstBaud(const CDownloadRequest& request);
// The rate after nCurrent on the ladder; none when the request has no ladder
// (a rate of its own, or no boot lines to reset the chip) or it is at its foot.
std::optional<uint32_t> NextBaud(const CDownloadRequest& request, uint32_t nCurrent);
