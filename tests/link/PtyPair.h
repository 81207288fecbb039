// A pseudo-terminal pair: the port under test opens the slave by its path,
// the test plays the chip on the master.
#pragma once

#include "ScriptedPort.h"

#include <chrono>
#include <cstdint>
#include <string>

class CPtyPair
{
public:
    CPtyPair();
    ~CPtyPair();
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    const std::string& SlavePath() const { return m_strSlave; }
    // Sends from the chip's end; true when all went.
    bool Send(const CBytes& bytes);
    // What reached the chip's end within the time.
    CBytes Receive(size_t nCount, std::chrono::milliseconds timeout);
    // The chip's end goes away: the port sees a hang-up.
    void HangUp();

private:
    int m_hMaster = -1;
    std::string m_strSlave;
};

using Clock = std::chrono::steady_clock;

inline long MillisSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A read given a minute that returns within half of it did not wait for its
// deadline, however busy the machine is.
constexpr uint32_t FAR_DEADLINE_MS = 60000;
constexpr long WELL_BEFORE_MS = 30000;
