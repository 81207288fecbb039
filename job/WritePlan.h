// Which blocks of an image go to the chip and which pages are erased for
// them. The image is cut into the blocks of 256 bytes it always was cut
// into; a block of nothing but 0xFF in a page the run erases is left out,
// as erased flash already holds it. Only the pages of the blocks written are
// erased; a page the image covers with blank blocks alone is not, until the
// run finds it not blank (EraseToo). No I/O.
#pragma once

#include "link/FlashLayout.h"

#include <cstdint>
#include <vector>

constexpr uint32_t WRITE_BLOCK_SIZE = 256;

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
    CWritePlan(const uint8_t* pImage, uint32_t nLen);
    // Pages of layout are erased; the image starts at nBase.
    CWritePlan(const uint8_t* pImage, uint32_t nLen, uint32_t nBase, const CFlashLayout& layout);

    // The blocks to send, in address order: those not blank.
    std::vector<CImageRange> Writes() const;
    // Indices into the layout's sectors to erase, in address order.
    const std::vector<size_t>& ErasePages() const { return m_erasePages; }
    // Blank stretches in pages left unerased, each as long as it runs on:
    // the flash must be found blank there, or erased (EraseToo).
    std::vector<CImageRange> UnerasedBlanks() const;
    // Erases the pages under range too; its blank blocks are left out.
    void EraseToo(const CImageRange& range);

private:
    struct CBlock
    {
        CImageRange range;
        bool bBlank;
        bool bErased;   // every page under it is erased
    };

    void CutBlocks(const uint8_t* pImage, uint32_t nLen);
    std::vector<size_t> PagesUnder(const CImageRange& range) const;
    void AddErasePages(const std::vector<size_t>& pages);

    std::vector<CBlock> m_blocks;
    uint32_t m_nBase = 0;
    const CFlashLayout* m_pLayout = nullptr;
    std::vector<size_t> m_erasePages;
};
