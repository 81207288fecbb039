#include "sim/FlashKeys.h"

namespace
{
constexpr uint32_t KEY1 = 0x45670123;
constexpr uint32_t KEY2 = 0xCDEF89AB;
}

CFlashKeys::EStep CFlashKeys::Take(uint32_t nValue)
{
    if (m_bLockedUntilReset)
        return EStep::AfterWrong;
    if (!m_bLocked || nValue != (m_nStep == 0 ? KEY1 : KEY2)) {
        m_bLockedUntilReset = true;
        m_bLocked = true;
        return EStep::Wrong;
    }
    if (++m_nStep < 2)
        return EStep::Taken;
    m_nStep = 0;
    m_bLocked = false;
    return EStep::Unlocked;
}
