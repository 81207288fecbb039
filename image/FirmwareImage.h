// The bytes an image file describes: address-ordered segments, each a run
// of defined bytes, and the entry point the file names, if any. Memory is
// bounded: from the lowest to the highest address the image may span at
// most the limit given, so a file naming far-apart addresses is refused
// rather than allocated.
#pragma once

#include "image/ImageError.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <vector>

enum class EEntryKind
{
    None,
    SegmentCsIp,    // HEX type 03: CS in the upper, IP in the lower half
    Linear,         // HEX type 05, S7, S8, S9
};

struct CEntryPoint
{
    EEntryKind eKind = EEntryKind::None;
    uint32_t nValue = 0;
};

class CFirmwareImage
{
public:
    explicit CFirmwareImage(uint32_t nLimit) : m_nLimit(nLimit) {}

    // Adds nLength bytes at nAddress. Bytes given twice must agree.
    EImageError Add(uint32_t nAddress, const uint8_t* pData, size_t nLength, uint32_t* pConflict = nullptr);
    void SetEntry(CEntryPoint entry) { m_entry = entry; }

    bool Empty() const { return m_nDefined == 0; }
    const CEntryPoint& Entry() const { return m_entry; }
    uint32_t BaseAddress() const { return Empty() ? 0 : m_nLow; }   // the lowest defined address
    uint32_t Span() const { return Empty() ? 0 : static_cast<uint32_t>(m_nHigh - m_nLow); }
    size_t DefinedBytes() const { return m_nDefined; }
    bool Defined(uint32_t nAddress) const;
    // Start address -> bytes: the runs of defined bytes in address order.
    std::map<uint32_t, std::vector<uint8_t>> Segments() const;
    // One run from BaseAddress() to its end, the gaps filled with nFill.
    std::vector<uint8_t> Flatten(uint8_t nFill = 0xFF) const;

private:
    // Bytes are kept in pages of their own, so records may come in any
    // order at a cost that does not grow with the image.
    static constexpr uint32_t PAGE = 4096;
    struct CPage
    {
        std::array<uint8_t, PAGE> data;
        std::bitset<PAGE> defined;
    };

    uint32_t m_nLimit;
    std::map<uint32_t, CPage> m_pages;  // keyed by address / PAGE
    uint64_t m_nLow = 0;
    uint64_t m_nHigh = 0;               // one past the highest defined address
    size_t m_nDefined = 0;
    CEntryPoint m_entry;
};
