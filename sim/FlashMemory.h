// The chip's flash: erased bytes read 0xFF, programming can only clear bits.
// Pages may differ in size (the sectors of an F4), so the layout is a list.
// Flash with ECC programs whole units once: a unit already programmed takes
// no second write, and the bytes of a unit the host left out stay 0xFF.
#pragma once

#include <cstdint>
#include <vector>

class CFlashMemory
{
public:
    // Uniform pages of nPageSize bytes (nSize must be a multiple of it).
    CFlashMemory(uint32_t nSize, uint32_t nPageSize);
    // Pages of the given sizes, in address order.
    // Pages of the given sizes, in address order; nEccUnit 0: no ECC.
    explicit CFlashMemory(std::vector<uint32_t> pageSizes, uint32_t nEccUnit = 0);

    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    uint32_t PageCount() const { return static_cast<uint32_t>(m_pageStarts.size()); }
    uint32_t PageStart(uint32_t nPage) const { return m_pageStarts[nPage]; }
    uint32_t PageSize(uint32_t nPage) const;

    // false when the range touches an ECC unit that is already programmed.
    bool CanProgram(uint32_t nOffset, uint32_t nLen) const;
    // Stores old AND new for each byte; returns how many bytes were already
    // programmed (not 0xFF) before, the writes a real chip would not take.
    uint32_t Program(uint32_t nOffset, const uint8_t* pData, uint32_t nLen);
    void ErasePage(uint32_t nPage);
    void EraseAll();
    // A cell that does not erase: it holds nValue now and after every erase.
    void Stick(uint32_t nOffset, uint8_t nValue);

    const uint8_t* Data() const { return m_bytes.data(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_pageStarts;
    uint32_t m_nEccUnit;
    std::vector<bool> m_programmed;     // per ECC unit
    std::vector<std::pair<uint32_t, uint8_t>> m_stuck;

    void ApplyStuck();
};
