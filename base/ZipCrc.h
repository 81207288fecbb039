// CRC-32 as zlib and Ethernet compute it (reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF): what guards the RAM loader's
// frames. Pass the previous result to continue over more bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t ZipCrc32(const uint8_t* pBytes, size_t nCount, uint32_t nCrc = 0)
{
    nCrc = ~nCrc;
    for (size_t i = 0; i < nCount; ++i) {
        nCrc ^= pBytes[i];
        for (int nBit = 0; nBit < 8; ++nBit)
            nCrc = nCrc & 1 ? (nCrc >> 1) ^ 0xEDB88320u : nCrc >> 1;
    }
    return ~nCrc;
}
