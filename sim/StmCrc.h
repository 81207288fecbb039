// The CRC the STM32 CRC unit computes: 32-bit words as the core reads them
// (little-endian), each fed most significant bit first, no reflection and no
// final XOR. With polynomial 0x04C11DB7 and initial value 0xFFFFFFFF this is
// the fixed CRC of the F1/F4 units, the default of the programmable ones.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t STM_CRC_POLY = 0x04C11DB7;
constexpr uint32_t STM_CRC_INIT = 0xFFFFFFFF;

uint32_t StmCrc32(const uint8_t* pBytes, size_t nWords, uint32_t nPoly = STM_CRC_POLY, uint32_t nInit = STM_CRC_INIT);
