// The Write Memory blocks of an image: at most 256 bytes each from the
// image's base, the last one padded with 0xFF to the chip's write unit
// (AN3155: N + 1 a multiple of 4; more where the flash programs wider words).
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t WRITE_BLOCK_SIZE = 256;

struct CWriteBlock
{
    uint32_t nOffset;   // into the image; the block goes to base + nOffset
    uint32_t nLength;   // the image's bytes in it: what the verify compares
    uint32_t nSent;     // nLength padded to the write unit: what Write Memory sends
};

// nUnit divides WRITE_BLOCK_SIZE.
std::vector<CWriteBlock> PlanWrites(uint32_t nImageLength, uint32_t nUnit);
