// The modem lines of the simulated port. A pseudo-terminal has none, so the
// test shim (tests/support/modemshim) that stands in for the host's
// TIOCMSET/TIOCMBIS/TIOCMBIC sends every new state as a datagram to an
// abstract unix socket named after the pty's device number:
// "\0quorvel-modem:<major>:<minor>". Every change arrives, in order.
#pragma once

#include <string>
#include <vector>

class CModemLines
{
public:
    CModemLines() = default;
    ~CModemLines();
    CModemLines(const CModemLines&) = delete;
    CModemLines& operator=(const CModemLines&) = delete;

    // strDevice: the pty's host side, e.g. /dev/pts/5.
    bool Open(const std::string& strDevice, std::string& strError);
    int Fd() const { return m_hSocket; }
    // The line states received since the last call (TIOCM_* bits), oldest first.
    std::vector<int> Take();
    void Close();

    // The socket name the shim and the simulator agree on, for a device number.
    static std::string SocketName(unsigned long nDevice);

private:
    int m_hSocket = -1;
};
