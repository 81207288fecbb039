#include "job/WritePlan.h"

#include <algorithm>

namespace
{
bool IsBlank(const uint8_t* pBytes, uint32_t nLen)
{
    return std::all_of(pBytes, pBytes + nLen, [](uint8_t n) { return n == 0xFF; });
}
}

CWritePlan::CWritePlan(const uint8_t* pImage, uint32_t nLen)
{
    CutBlocks(pImage, nLen);
    for (CBlock& block : m_blocks)
        block.bErased = true;
}

CWritePlan::CWritePlan(const uint8_t* pImage, uint32_t nLen, uint32_t nBase, const CFlashLayout& layout)
    : m_nBase(nBase), m_pLayout(&layout)
{
    CutBlocks(pImage, nLen);
    for (const CBlock& block : m_blocks)
        if (!block.bBlank)
            AddErasePages(PagesUnder(block.range));
    for (CBlock& block : m_blocks) {
        const std::vector<size_t> pages = PagesUnder(block.range);
        block.bErased = std::all_of(pages.begin(), pages.end(), [this](size_t n) {
            return std::binary_search(m_erasePages.begin(), m_erasePages.end(), n);
        });
    }
}

void CWritePlan::CutBlocks(const uint8_t* pImage, uint32_t nLen)
{
    for (uint32_t nOffset = 0; nOffset < nLen; nOffset += WRITE_BLOCK_SIZE) {
        const uint32_t nBlock = std::min(nLen - nOffset, WRITE_BLOCK_SIZE);
        m_blocks.push_back({{nOffset, nBlock}, IsBlank(pImage + nOffset, nBlock), false});
    }
}

std::vector<CImageRange> CWritePlan::Writes() const
{
    std::vector<CImageRange> writes;
    for (const CBlock& block : m_blocks)
        if (!block.bBlank)
            writes.push_back(block.range);
    return writes;
}

std::vector<CImageRange> CWritePlan::UnerasedBlanks() const
{
    std::vector<CImageRange> blanks;
    for (const CBlock& block : m_blocks) {
        if (!block.bBlank || block.bErased)
            continue;
        if (!blanks.empty() && blanks.back().nOffset + blanks.back().nLen == block.range.nOffset)
            blanks.back().nLen += block.range.nLen;
        else
            blanks.push_back(block.range);
    }
    return blanks;
}

void CWritePlan::EraseToo(const CImageRange& range)
{
    if (!m_pLayout)
        return;
    AddErasePages(PagesUnder(range));
    for (CBlock& block : m_blocks)
        if (block.range.nOffset >= range.nOffset && block.range.nOffset < range.nOffset + range.nLen)
            block.bErased = true;
}

std::vector<size_t> CWritePlan::PagesUnder(const CImageRange& range) const
{
    return m_pLayout->Covering(m_nBase + range.nOffset, range.nLen);
}

void CWritePlan::AddErasePages(const std::vector<size_t>& pages)
{
    m_erasePages.insert(m_erasePages.end(), pages.begin(), pages.end());
    std::sort(m_erasePages.begin(), m_erasePages.end());
    m_erasePages.erase(std::unique(m_erasePages.begin(), m_erasePages.end()), m_erasePages.end());
}
