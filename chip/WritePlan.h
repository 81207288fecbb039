// The Write Memory blocks of an image: at most 256 bytes each from the
// image's base, the last one padded with 0xFF to the chip's write unit
// (AN3155: N + 1 a multiple of 4; more where the flash programs wider words).
// A block of nothing but 0xFF in a page the run erases is left out, as
// erased flash holds it already. Where the run erases the image's pages, it
// erases only those of the blocks written; a page the image covers with
// blank blocks alone is not erased until the run finds the flash there not
// blank (EraseToo). No I/O.
#pragma once

#include "chip/FlashLayout.h"

#include <cstdint>
#include <vector>

constexpr uint32_t WRITE_BLOCK_SIZE = 256;

struct CWriteBlock
{
    uint32_t nOffset;   // into the image; the block goes to base + nOffset
    uint32_t nLength;   // the image's bytes in it: what the verify compares
    uint32_t nSent;     // nLength padded to the write unit: what Write Memory sends
};

// nUnit divides WRITE_BLOCK_SIZE.
std::vector<CWriteBlock> PlanWrites(uint32_t nImageLength, uint32_t nUnit);

// A stretch of the image, by offset from its start.
struct CImageRange
{
    uint32_t nOffset;
    uint32_t nLen;
    bool operator==(const CImageRange&) const = default;
};

class CWritePlan
{
public:
    // The whole flash is erased first: every blank block is left out.
    CWritePlan(const uint8_t* pImage, uint32_t nLen, uint32_t nUnit);
    // Pages of layout are erased; the image starts at nBase.
    CWritePlan(const uint8_t* pImage, uint32_t nLen, uint32_t nUnit, uint32_t nBase, const CFlashLayout& layout);

    // The blocks to send, in address order: those not blank.
    std::vector<CWriteBlock> Writes() const;
    // Indices into the layout's sectors to erase, in address order.
    const std::vector<size_t>& ErasePages() const { return m_erasePages; }
    // Blank stretches in pages left unerased, each as long as it runs on:
    // the flash must be found blank there, or erased (EraseToo).
    std::vector<CImageRange> UnerasedBlanks() const;
    // Erases the pages under range too; its blank blocks stay left out.
    void EraseToo(const CImageRange& range);

private:
    struct CBlock
    {
        CWriteBlock write;
        bool bBlank;
        bool bErased;   // every page under it is erased
    };

    void CutBlocks(const uint8_t* pImage, uint32_t nLen, uint32_t nUnit);
    std::vector<size_t> PagesUnder(uint32_t nOffset, uint32_t nLen) const;
    void AddErasePages(const std::vector<size_t>& pages);

    std::vector<CBlock> m_blocks;
    uint32_t m_nBase = 0;
    const CFlashLayout* m_pLayout = nullptr;
    std::vector<size_t> m_erasePages;
};
