#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

CPtyPair::CPtyPair()
{
    m_hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_hMaster < 0 || grantpt(m_hMaster) != 0 || unlockpt(m_hMaster) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char szName[128];
    if (ptsname_r(m_hMaster, szName, sizeof szName) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_strSlave = szName;
}

CPtyPair::~CPtyPair()
{
    HangUp();
}

bool CPtyPair::Send(const CBytes& bytes)
{
    size_t nSent = 0;
    while (nSent < bytes.size()) {
        ssize_t n = write(m_hMaster, bytes.data() + nSent, bytes.size() - nSent);
        if (n <= 0)
            return false;
        nSent += static_cast<size_t>(n);
    }
    return true;
}

CBytes CPtyPair::Receive(size_t nCount, std::chrono::milliseconds timeout)
{
    CBytes bytes;
    Clock::time_point deadline = Clock::now() + timeout;
    while (bytes.size() < nCount) {
        long nLeft = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd fd{m_hMaster, POLLIN, 0};
        if (nLeft <= 0 || poll(&fd, 1, static_cast<int>(nLeft)) <= 0 || !(fd.revents & POLLIN))
            break;
        uint8_t buffer[4096];
        ssize_t n = read(m_hMaster, buffer, std::min(sizeof buffer, nCount - bytes.size()));
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

void CPtyPair::HangUp()
{
    if (m_hMaster >= 0)
        close(m_hMaster);
    m_hMaster = -1;
}
