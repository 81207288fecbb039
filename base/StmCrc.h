// The CRC the STM32 CRC unit computes: 32-bit words as the core reads them
// (little-endian), each fed most significant bit first, no reflection and no
// final XOR. With polynomial 0x04C11DB7 and initial value 0xFFFFFFFF this is
// the fixed CRC of the F1/F4 units, the default of the programmable ones, and
// what Get Checksum (0xA1) answers. The host checks the chip's answer with it
// and the simulated chip computes it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t STM_CRC_POLY = 0x04C11DB7;
constexpr uint32_t STM_CRC_INIT = 0xFFFFFFFF;

inline uint32_t StmCrc32(const uint8_t* pBytes, size_t nWords, uint32_t nPoly = STM_CRC_POLY,
                         uint32_t nInit = STM_CRC_INIT)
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
