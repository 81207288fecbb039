// Which modem-line steps put the chip into its bootloader before a download
// and start its program after it. Made from the board's wiring, e.g.
// "dtr=reset,rts=boot0,invert-dtr" (DTR asserted holds NRST low unless
// inverted; RTS asserted pulls BOOT0 high unless inverted), or given step by
// step: "rts=1,dtr=1,wait=50,dtr=0" (1 asserts a line, 0 clears it, wait in ms).
#pragma once

#include "link/SerialLink.h"

#include <cstdint>
#include <string>
#include <vector>

struct CLineStep
{
    bool bWait = false;
    EModemLine eLine = EModemLine::Dtr;     // when !bWait
    bool bAsserted = false;                 // when !bWait
    uint32_t nMillis = 0;                   // when bWait

    bool operator==(const CLineStep&) const = default;
};

using CLineSteps = std::vector<CLineStep>;

class CBootLinePlan
{
public:
    // How long NRST is held low, and how long the bootloader is given to start
    // after NRST is released before the first byte is sent.
    static constexpr uint32_t RESET_PULSE_MS = 50;
    static constexpr uint32_t BOOTLOADER_START_MS = 100;
    // The longest wait, and the longest all waits of one sequence add up to:
    // the lines say nothing while they wait, and a run silent for 30 s is
    // given up.
    static constexpr uint32_t MAX_WAIT_MS = 10000;

    // Both sequences from a wiring text; false with strError set when the
    // text is not such a wiring.
    bool SetWiring(const std::string& strWiring, std::string& strError);
    // Replaces one sequence with explicit steps.
    bool SetEnterSteps(const std::string& strSteps, std::string& strError);
    bool SetExitSteps(const std::string& strSteps, std::string& strError);

    // The wiring, then explicit steps that replace its sequences; empty
    // texts are left out. 0 when all were taken, else 1, 2 or 3: the text
    // refused (strError says why).
    int SetAll(const std::string& strWiring, const std::string& strEnter, const std::string& strExit,
               std::string& strError);

    const CLineSteps& EnterSteps() const { return m_enter; }
    const CLineSteps& ExitSteps() const { return m_exit; }
    bool Empty() const { return m_enter.empty() && m_exit.empty(); }

    // "dtr=1,wait=50": the step syntax, as the steps would be given.
    static std::string Describe(const CLineSteps& steps);

private:
    CLineSteps m_enter;
    CLineSteps m_exit;
};
