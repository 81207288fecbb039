#include "chip/FlashVerifier.h"

#include "base/StmCrc.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* const READ_FAILURES[] = {"읽기 오류!", "읽기 체크섬 오류!", "읽기 사이즈 오류!", "읽기 데이터 오류!"};
const char* const COMPARE_FAILURE = "비교 오류!";
}

CFlashVerifier::CFlashVerifier(CBootloaderProtocol& protocol, const uint8_t* pImage, uint32_t nLen, uint32_t nBase,
                               bool bChecksum)
    : m_protocol(protocol), m_pImage(pImage), m_nLen(nLen), m_nBase(nBase), m_bChecksum(bChecksum)
{
}

const char* CFlashVerifier::Verify(const std::function<void(uint32_t)>& onDone)
{
    return Check({0, m_nLen}, onDone);
}

bool CFlashVerifier::Matches(const CImageRange& range)
{
    return Check(range, {}) == nullptr;
}

const char* CFlashVerifier::Check(const CImageRange& range, const std::function<void(uint32_t)>& onDone)
{
    const uint32_t nWhole = range.nLen & ~3u;
    if (!m_bChecksum || !ChecksumMatches({range.nOffset, nWhole}))
        return ReadBack(range, onDone);
    // The words are proved; the bytes after the last whole one are read back.
    if (nWhole < range.nLen) {
        if (const char* pszFailure = ReadBack({range.nOffset + nWhole, range.nLen - nWhole}, {}))
            return pszFailure;
    }
    if (onDone)
        onDone(range.nOffset + range.nLen);
    return nullptr;
}

bool CFlashVerifier::ChecksumMatches(const CImageRange& range)
{
    const uint32_t nWords = range.nLen / 4;
    if (nWords == 0)
        return false;
    uint32_t nCrc = 0;
    const CCommandResult result =
        m_protocol.GetChecksum(m_nBase + range.nOffset, nWords, STM_CRC_POLY, STM_CRC_INIT, nCrc);
    return result.Ok() && nCrc == StmCrc32(m_pImage + range.nOffset, nWords);
}

// Block by block from the range's start, as the image was written.
const char* CFlashVerifier::ReadBack(const CImageRange& range, const std::function<void(uint32_t)>& onDone)
{
    uint8_t received[WRITE_BLOCK_SIZE];
    const uint32_t nEnd = range.nOffset + range.nLen;
    for (uint32_t nDone = range.nOffset; nDone < nEnd;) {
        const uint32_t nLen = std::min(nEnd - nDone, WRITE_BLOCK_SIZE);
        // Only a whole block is compared: the rest of a short one would be
        // left over from the block before.
        const CCommandResult result = m_protocol.ReadMemory(m_nBase + nDone, received, nLen);
        if (!result.Ok())
            return READ_FAILURES[std::min(result.nFrame, 3)];
        if (std::memcmp(received, m_pImage + nDone, nLen) != 0)
            return COMPARE_FAILURE;
        nDone += nLen;
        if (onDone)
            onDone(nDone);
    }
    return nullptr;
}
