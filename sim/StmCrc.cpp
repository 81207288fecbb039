#include "sim/StmCrc.h"

uint32_t StmCrc32(const uint8_t* pBytes, size_t nWords, uint32_t nPoly, uint32_t nInit)
{
    uint32_t nCrc = nInit;
    for (size_t i = 0; i < nWords; ++i, pBytes += 4) {
        uint32_t nWord = pBytes[0] | pBytes[1] << 8 | pBytes[2] << 16 | static_cast<uint32_t>(pBytes[3]) << 24;
        nCrc ^= nWord;
        for (int nBit = 0; nBit < 32; ++nBit)
            nCrc = nCrc & 0x80000000u ? nCrc << 1 ^ nPoly : nCrc << 1;
    }
    return nCrc;
}
