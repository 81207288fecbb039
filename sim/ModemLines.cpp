#include "sim/ModemLines.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

CModemLines::~CModemLines()
{
    Close();
}

std::string CModemLines::SocketName(unsigned long nDevice)
{
    return "quorvel-modem:" + std::to_string(major(nDevice)) + ":" + std::to_string(minor(nDevice));
}

bool CModemLines::Open(const std::string& strDevice, std::string& strError)
{
    struct stat info;
    if (stat(strDevice.c_str(), &info) != 0) {
        strError = "cannot stat " + strDevice + ": " + std::strerror(errno);
        return false;
    }
    std::string strName = SocketName(info.st_rdev);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, strName.data(), strName.size());
    m_hSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    socklen_t nLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + strName.size());
    if (m_hSocket < 0 || bind(m_hSocket, reinterpret_cast<sockaddr*>(&address), nLength) != 0) {
        strError = "cannot open the modem-line socket " + strName + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

std::vector<CHostSignal> CModemLines::Take()
{
    std::vector<CHostSignal> signals;
    int message[2] = {};
    for (;;) {
        const ssize_t n = m_hSocket >= 0 ? recv(m_hSocket, message, sizeof message, 0) : -1;
        if (n == static_cast<ssize_t>(sizeof(int)))
            signals.push_back({CHostSignal::Lines, message[0]});
        else if (n == static_cast<ssize_t>(sizeof message) && message[0] == SERIAL_FLAGS_TAG)
            signals.push_back({CHostSignal::SerialFlags, message[1]});
        else if (n < 0)
            return signals;
    }
}

void CModemLines::Close()
{
    if (m_hSocket >= 0)
        close(m_hSocket);
    m_hSocket = -1;
}
