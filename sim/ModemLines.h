// The modem lines of the simulated port. A pseudo-terminal has none, so the
// test shim (tests/support/modemshim) that stands in for the host's
// TIOCMSET/TIOCMBIS/TIOCMBIC sends every new state as a datagram to an
// abstract unix socket named after the pty's device number:
// "\0quorvel-modem:<major>:<minor>". Every change arrives, in order.
// The shim also keeps the pty's serial flags (TIOCGSERIAL/TIOCSSERIAL) and
// sends each new set as two ints: SERIAL_FLAGS_TAG and the flags, so that
// a host's request for low latency reaches the simulated adapter.
#pragma once

#include <string>
#include <vector>

// The shim's tag of a serial-flags message; a lone int is a modem-line state.
constexpr int SERIAL_FLAGS_TAG = 0x51534C46;

struct CHostSignal
{
    enum EKind { Lines, SerialFlags } eKind;
    int nValue;     // TIOCM_* bits, or the ASYNC_* flags
};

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
    // What the host set since the last call, oldest first.
    std::vector<CHostSignal> Take();
    void Close();

    // The socket name the shim and the simulator agree on, for a device number.
    static std::string SocketName(unsigned long nDevice);

private:
    int m_hSocket = -1;
};
