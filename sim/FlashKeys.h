// The key sequence that unlocks a flash control register: KEY1, then KEY2,
// written while it is locked. Anything else keeps it locked until reset.
#pragma once

#include <cstdint>

class CFlashKeys
{
public:
    enum class EStep { Taken, Unlocked, Wrong, AfterWrong };

    EStep Take(uint32_t nValue);
    bool Locked() const { return m_bLocked; }
    void Lock() { m_bLocked = true; }

private:
    bool m_bLocked = true;
    bool m_bLockedUntilReset = false;
    int m_nStep = 0;
};
