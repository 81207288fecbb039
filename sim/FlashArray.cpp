#include "sim/FlashArray.h"


CFlashArray::CFlashArray(const CChipFamily& family, CFlashMemory& flash, std::vector<bool> protectedPages)
    : m_family(family), m_flash(flash), m_protected(std::move(protectedPages))
{
    m_protected.resize(m_flash.PageCount(), false);
}

uint32_t CFlashArray::PageOf(uint32_t nOffset) const
{
    uint32_t nPage = 0;
    while (nPage + 1 < m_flash.PageCount() && m_flash.PageStart(nPage + 1) <= nOffset)
        ++nPage;
    return nPage;
}

bool CFlashArray::AnyProtected(uint32_t nFirst, uint32_t nEnd) const
{
    for (uint32_t nPage = nFirst; nPage < nEnd; ++nPage)
        if (m_protected[nPage])
            return true;
    return false;
}

bool CFlashArray::Erased(uint32_t nOffset, uint32_t nSize) const
{
    bool bErased = m_flash.CanProgram(nOffset, nSize);
    for (uint32_t i = 0; i < nSize; ++i)
        bErased = bErased && m_flash.Data()[nOffset + i] == 0xFF;
    return bErased;
}

void CFlashArray::ErasePage(uint32_t nPage)
{
    m_flash.ErasePage(nPage);
    m_nBusyNanos += int64_t{m_family.PageEraseMicros(m_flash.PageSize(nPage))} * 1000;
}

void CFlashArray::EraseAll()
{
    m_flash.EraseAll();
    AddMassEraseTime(m_flash.Size());
}

void CFlashArray::ErasePages(uint32_t nFirst, uint32_t nEnd)
{
    for (uint32_t nPage = nFirst; nPage < nEnd; ++nPage)
        m_flash.ErasePage(nPage);
}

void CFlashArray::AddMassEraseTime(uint32_t nBytes)
{
    m_nBusyNanos += int64_t{m_family.MassEraseMicros(nBytes)} * 1000;
}

void CFlashArray::Program(uint32_t nOffset, const uint8_t* pBytes, uint32_t nSize)
{
    m_nOverwrites += m_flash.Program(nOffset, pBytes, nSize);
    m_nBusyNanos += m_family.nProgramNanos;
}

void CFlashArray::Store(uint32_t nOffset, unsigned nSize, uint32_t nValue)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(nValue), static_cast<uint8_t>(nValue >> 8),
                        static_cast<uint8_t>(nValue >> 16), static_cast<uint8_t>(nValue >> 24)};
    Program(nOffset, bytes, nSize);
}

