#include "job/WritePlan.h"

#include <algorithm>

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
