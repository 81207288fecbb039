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

std::vector<int> CModemLines::Take()
{
    std::vector<int> states;
    int nLines = 0;
    while (m_hSocket >= 0 && recv(m_hSocket, &nLines, sizeof nLines, 0) == static_cast<ssize_t>(sizeof nLines))
        states.push_back(nLines);
    return states;
}

void CModemLines::Close()
{
    if (m_hSocket >= 0)
        close(m_hSocket);
    m_hSocket = -1;
}
