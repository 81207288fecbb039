// VMIN of a Linux terminal, changed with one ioctl. A read changes it about
// twice per answer; tcgetattr and tcsetattr would take four system calls
// for each change (tcsetattr reads the settings back to check them). The
// settings are read once and kept, until Forget says that something else
// (the rate, the hang-up on close) changed them.
#pragma once

#include <cstdint>

class CTtyReadMinimum
{
public:
    // The next Set reads the settings afresh.
    void Forget() { m_bKept = false; }
    // VMIN = nBytes, the rest as the terminal has it; false when refused.
    bool Set(int hFd, uint8_t nBytes);

private:
    // The kernel's struct termios2, apart from <termios.h> that defines
    // another struct termios.
    static constexpr unsigned SETTINGS_BYTES = 64;
    alignas(8) unsigned char m_settings[SETTINGS_BYTES] = {};
    bool m_bKept = false;
};
