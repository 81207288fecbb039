// The pages or sectors of one chip's flash, worked out from its line in the
// device table and the flash size the chip reports: which ones an image
// covers, and how long erasing them may take.
#pragma once

#include "chip/DeviceTable.h"

#include <cstdint>
#include <vector>

struct CFlashSector
{
    uint32_t nAddress;
    uint32_t nSize;
    uint16_t wEraseCode;    // the page or sector number Extended Erase takes
    uint8_t nBank;          // 1 or 2
    uint32_t nEraseMaxMs;
};

class CFlashLayout
{
public:
    // nFlashSize in bytes; the pages are cut where the flash ends.
    CFlashLayout(const CDeviceInfo& device, uint32_t nFlashSize);

    const CDeviceInfo& Device() const { return m_device; }
    uint32_t FlashSize() const { return m_nFlashSize; }
    const std::vector<CFlashSector>& Sectors() const { return m_sectors; }

    // Whether every byte of [nAddress, nAddress + nLength) is in the flash.
    bool Fits(uint32_t nAddress, uint32_t nLength) const;
    // Indices into Sectors() of the pages holding any of those bytes, in
    // address order; empty for no bytes.
    std::vector<size_t> Covering(uint32_t nAddress, uint32_t nLength) const;
    // The erase codes of those pages, for Extended Erase.
    std::vector<uint16_t> EraseCodes(const std::vector<size_t>& indices) const;

    // How long to wait for the ACK of an erase of those pages, or of the
    // whole flash: the datasheet maxima plus the time a bootloader takes to
    // answer any command.
    uint32_t EraseBudgetMs(const std::vector<size_t>& indices) const;
    uint32_t MassEraseBudgetMs() const;

private:
    void AddBank(uint8_t nBank, uint32_t nAddress, uint32_t nSize, uint16_t wFirstCode);

    CDeviceInfo m_device;
    uint32_t m_nFlashSize;
    std::vector<CFlashSector> m_sectors;
};

// Added once to every erase budget.
constexpr uint32_t ERASE_ANSWER_MS = 500;
