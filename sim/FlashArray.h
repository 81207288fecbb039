// The flash behind a controller model: which pages are write protected, and
// the datasheet time and the overwrites its programs and erases add up.
#pragma once

#include "sim/ChipFamily.h"
#include "sim/FlashMemory.h"

#include <cstdint>
#include <string>
#include <vector>

class CFlashArray
{
public:
    // protectedPages: per page (sector), whether it is write protected.
    CFlashArray(const CChipFamily& family, CFlashMemory& flash, std::vector<bool> protectedPages);

    uint32_t Size() const { return m_flash.Size(); }
    uint32_t PageCount() const { return m_flash.PageCount(); }
    const uint8_t* Data() const { return m_flash.Data(); }
    // The page nOffset lies in.
    uint32_t PageOf(uint32_t nOffset) const;
    bool IsProtected(uint32_t nPage) const { return m_protected[nPage]; }
    // Whether a page in [nFirst, nEnd) is write protected.
    bool AnyProtected(uint32_t nFirst, uint32_t nEnd) const;
    // Whether nSize bytes at nOffset are erased and take a program (their ECC unit unused).
    bool Erased(uint32_t nOffset, uint32_t nSize) const;

    void ErasePage(uint32_t nPage);     // with its time
    void EraseAll();                    // with the mass erase's time
    // Pages [nFirst, nEnd), their time left to the caller.
    void ErasePages(uint32_t nFirst, uint32_t nEnd);
    void AddMassEraseTime(uint32_t nBytes);
    // One program operation: nSize bytes, or the little-endian value's low nSize bytes.
    void Program(uint32_t nOffset, const uint8_t* pBytes, uint32_t nSize);
    void Store(uint32_t nOffset, unsigned nSize, uint32_t nValue);

    int64_t BusyNanos() const { return m_nBusyNanos; }
    uint64_t Overwrites() const { return m_nOverwrites; }

private:
    const CChipFamily& m_family;
    CFlashMemory& m_flash;
    std::vector<bool> m_protected;
    int64_t m_nBusyNanos = 0;
    uint64_t m_nOverwrites = 0;
};
