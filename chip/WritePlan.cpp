#include "chip/WritePlan.h"

#include <algorithm>

namespace
{
bool IsBlank(const uint8_t* pBytes, uint32_t nLen)
{
    return std::all_of(pBytes, pBytes + nLen, [](uint8_t n) { return n == 0xFF; });
}
}

std::vector<CWriteBlock> PlanWrites(uint32_t nImageLength, uint32_t nUnit)
{
    std::vector<CWriteBlock> blocks;
    blocks.reserve((nImageLength + WRITE_BLOCK_SIZE - 1) / WRITE_BLOCK_SIZE);
    for (uint32_t nOffset = 0; nOffset < nImageLength; nOffset += WRITE_BLOCK_SIZE) {
        const uint32_t nLength = std::min(nImageLength - nOffset, WRITE_BLOCK_SIZE);
        blocks.push_back({nOffset, nLength, (nLength + nUnit - 1) / nUnit * nUnit});
    }
    return blocks;
}

CWritePlan::CWritePlan(const uint8_t* pImage, uint32_t nLen, uint32_t nUnit)
{
    CutBlocks(pImage, nLen, nUnit);
    for (CBlock& block : m_blocks)
        block.bErased = true;
}

CWritePlan::CWritePlan(const uint8_t* pImage, uint32_t nLen, uint32_t nUnit, uint32_t nBase,
                       const CFlashLayout& layout)
    : m_nBase(nBase), m_pLayout(&layout)
{
    CutBlocks(pImage, nLen, nUnit);
    // The padding is erased flash too: the pages under what is sent.
    for (const CBlock& block : m_blocks)
        if (!block.bBlank)
            AddErasePages(PagesUnder(block.write.nOffset, block.write.nSent));
    for (CBlock& block : m_blocks) {
        const std::vector<size_t> pages = PagesUnder(block.write.nOffset, block.write.nLength);
        block.bErased = std::all_of(pages.begin(), pages.end(), [this](size_t n) {
            return std::binary_search(m_erasePages.begin(), m_erasePages.end(), n);
        });
    }
}

void CWritePlan::CutBlocks(const uint8_t* pImage, uint32_t nLen, uint32_t nUnit)
{
    for (const CWriteBlock& write : PlanWrites(nLen, nUnit))
        m_blocks.push_back({write, IsBlank(pImage + write.nOffset, write.nLength), false});
}

std::vector<CWriteBlock> CWritePlan::Writes() const
{
    std::vector<CWriteBlock> writes;
    for (const CBlock& block : m_blocks)
        if (!block.bBlank)
            writes.push_back(block.write);
    return writes;
}

std::vector<CImageRange> CWritePlan::UnerasedBlanks() const
{
    std::vector<CImageRange> blanks;
    for (const CBlock& block : m_blocks) {
        if (!block.bBlank || block.bErased)
            continue;
        if (!blanks.empty() && blanks.back().nOffset + blanks.back().nLen == block.write.nOffset)
            blanks.back().nLen += block.write.nLength;
        else
            blanks.push_back({block.write.nOffset, block.write.nLength});
    }
    return blanks;
}

void CWritePlan::EraseToo(const CImageRange& range)
{
    if (!m_pLayout)
        return;
    AddErasePages(PagesUnder(range.nOffset, range.nLen));
    for (CBlock& block : m_blocks)
        if (block.write.nOffset >= range.nOffset && block.write.nOffset < range.nOffset + range.nLen)
            block.bErased = true;
}

std::vector<size_t> CWritePlan::PagesUnder(uint32_t nOffset, uint32_t nLen) const
{
    return m_pLayout->Covering(m_nBase + nOffset, nLen);
}

void CWritePlan::AddErasePages(const std::vector<size_t>& pages)
{
    m_erasePages.insert(m_erasePages.end(), pages.begin(), pages.end());
    std::sort(m_erasePages.begin(), m_erasePages.end());
    m_erasePages.erase(std::unique(m_erasePages.begin(), m_erasePages.end()), m_erasePages.end());
}
