#include "chip/SessionBudget.h"

#include <algorithm>

namespace
{
constexpr uint64_t BLOCK_SIZE = 256;
constexpr uint64_t BITS_PER_BYTE = 11;      // 8E1
constexpr uint64_t LINE_FACTOR = 4;
// A mass erase of the largest flash takes seconds (8 s per MiB on some parts).
constexpr uint64_t ERASE_BUDGET_MS = 30000;
constexpr uint64_t MARGIN_MS = 30000;

// Bytes both ways for one block: command, address and data or length, each
// with its check, and the ACKs; a read-back brings the data the other way.
uint64_t BlockBytes(uint64_t nLen, bool bVerify)
{
    const uint64_t nWrite = 2 + 5 + (nLen + 2) + 3;
    const uint64_t nRead = 2 + 5 + 2 + 3 + nLen;
    return nWrite + (bVerify ? nRead : 0);
}
}

uint64_t SessionBudgetMs(uint32_t nImageSize, uint32_t nBaud, bool bVerify, bool bUnlock)
{
    uint64_t nBytes = 0;
    for (uint64_t nDone = 0; nDone < nImageSize; nDone += BLOCK_SIZE)
        nBytes += BlockBytes(std::min<uint64_t>(BLOCK_SIZE, nImageSize - nDone), bVerify);
    const uint64_t nLineMs = nBytes * BITS_PER_BYTE * 1000 / std::max<uint32_t>(nBaud, 1);
    // Readout Unprotect erases the flash as well.
    return LINE_FACTOR * nLineMs + ERASE_BUDGET_MS * (bUnlock ? 2 : 1) + MARGIN_MS;
}
