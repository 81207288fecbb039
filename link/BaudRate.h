// The line's rate: what --baud and baud= take, and the ladder of --baud=auto.
// The bootloader times the host's first 0x7F and keeps that rate until it is
// reset; 115200 is the highest rate ST tested (AN2662 section 2.4), faster
// ones work where the chip's divider lands within 2.5 % of the host's rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr uint32_t DEFAULT_BAUD = 115200;
// --baud=auto in a request: the ladder, fastest first.
constexpr uint32_t AUTO_BAUD = 0;

// "115200" -> 115200, "auto" -> AUTO_BAUD; none for anything else, or a
// rate outside those a port is asked for.
std::optional<uint32_t> ParseBaud(const std::string& strText);
// The rates a port is asked for: any from 1200 to 4000000, the highest
// termios code; one without a code goes through termios2 on Linux, as a
// number in the DCB on Windows, and the driver says whether it can.
constexpr uint32_t LOWEST_BAUD = 1200;
constexpr uint32_t HIGHEST_BAUD = 4000000;
bool IsSettableBaud(uint32_t nBaud);
// The rates --baud=auto tries, fastest first, down to 115200: each is one
// some family's oscillator divides to within 2.5 % (1000000: 16 MHz / 16;
// 921600: 64 MHz / 69, 16 MHz / 17; 500000: 8 MHz / 16; 460800: 8 MHz / 17),
// and 230400 for an adapter or cable that cannot go faster.
const std::vector<uint32_t>& BaudLadder();
