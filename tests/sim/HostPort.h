// A bare host side for the tests: opens the simulator's link raw and
// exchanges bytes with bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class CHostPort
{
public:
    explicit CHostPort(const std::string& strPath)
    {
        m_hFd = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct termios settings;
        if (m_hFd >= 0 && tcgetattr(m_hFd, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(m_hFd, TCSANOW, &settings);
        }
    }
    ~CHostPort() { Close(); }
    CHostPort(const CHostPort&) = delete;
    CHostPort& operator=(const CHostPort&) = delete;

    bool IsOpen() const { return m_hFd >= 0; }
    void Close()
    {
        if (m_hFd >= 0)
            close(m_hFd);
        m_hFd = -1;
    }
    bool Write(const std::vector<uint8_t>& bytes)
    {
        return m_hFd >= 0 && write(m_hFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Up to nCount bytes, waiting at most nMillis in all; stops early on a hang-up.
    std::vector<uint8_t> Read(size_t nCount, int nMillis = 1000)
    {
        std::vector<uint8_t> bytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (m_hFd >= 0 && bytes.size() < nCount) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{m_hFd, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                break;
            uint8_t buffer[512];
            ssize_t n = read(m_hFd, buffer, std::min(sizeof buffer, nCount - bytes.size()));
            if (n <= 0) {
                m_bHungUp = fd.revents & (POLLHUP | POLLERR);
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    bool HungUp() const { return m_bHungUp; }

private:
    int m_hFd = -1;
    bool m_bHungUp = false;
};
