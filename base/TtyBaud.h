// Any line rate on a Linux terminal: termios2 carries the rate as a number
// where termios knows only its fixed codes (B115200...). Kept apart from
// <termios.h>, whose struct termios the kernel's headers define again.
#pragma once

#include <cstdint>

// Sets both directions to nBaud; false when the driver refuses it.
bool SetTtyBaud(int hFd, uint32_t nBaud);
// The rate the terminal sends at, 0 when it cannot be read.
uint32_t TtyBaud(int hFd);
