// A pseudo-terminal whose far end never answers: a chip that is not there.
#pragma once

#include <string>

class CSilentPty
{
public:
    CSilentPty();
    ~CSilentPty();
    CSilentPty(const CSilentPty&) = delete;
    CSilentPty& operator=(const CSilentPty&) = delete;

    bool IsOpen() const { return m_hMaster >= 0; }
    // The device a port opens.
    const std::string& Device() const { return m_strDevice; }

private:
    int m_hMaster = -1;
    std::string m_strDevice;
};
