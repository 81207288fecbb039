#include "sim/FlashControllerBase.h"

#include "base/HexText.h"

CFlashControllerBase::CFlashControllerBase(const CLayout& layout, CFlashArray flash)
    : m_flash(std::move(flash)), m_nCr(layout.nLock), m_layout(layout)
{
}

uint32_t CFlashControllerBase::Read(uint32_t nOffset) const
{
    if (nOffset == 0x00)
        return m_nAcr;
    if (nOffset == m_layout.nSr)
        return m_nSr;       // never busy: operations finish at once
    if (nOffset == m_layout.nCr)
        return m_nCr;
    return ReadOther(nOffset);
}

bool CFlashControllerBase::Write(uint32_t nOffset, uint32_t nValue)
{
    if (nOffset == 0x00) {
        m_nAcr = nValue;
    } else if (nOffset == m_layout.nKeyr) {
        return WriteKey(nValue);
    } else if (nOffset == m_layout.nSr) {
        m_nSr &= ~(nValue & m_layout.nClearable);
    } else if (nOffset == m_layout.nCr) {
        if (m_keys.Locked())
            return true;    // FLASH_CR does not take writes while locked
        OnControl(nValue);
        m_nCr = nValue;
        if (nValue & m_layout.nLock)
            m_keys.Lock();
        if (nValue & m_layout.nStart)
            Start();
    } else {
        WriteOther(nOffset, nValue);
    }
    return true;
}

// RM0394 3.3.5: a wrong key sequence is a bus error and FLASH_CR stays locked until reset.
bool CFlashControllerBase::WriteKey(uint32_t nValue)
{
    switch (m_keys.Take(nValue)) {
    case CFlashKeys::EStep::Taken:
        return true;
    case CFlashKeys::EStep::Unlocked:
        m_nCr &= ~m_layout.nLock;
        return true;
    case CFlashKeys::EStep::Wrong:
        m_strFault = "FLASH_KEYR: wrong key sequence (" + HexWord(nValue) + ")";
        break;
    case CFlashKeys::EStep::AfterWrong:
        m_strFault = "FLASH_KEYR written after a wrong key sequence";
        break;
    }
    m_nCr |= m_layout.nLock;
    return false;
}
