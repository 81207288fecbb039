// Packs data in LZ4's block format (lz4's doc/lz4_Block_format.md), as the
// RAM loader unpacks it (loader/unpack.c): greedy, the longest match found
// along a hash chain. A few KiB at a time; no I/O.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class CLz4Block
{
public:
    // The whole stream; its last five bytes are literals and no match starts
    // in its last twelve, as the format asks of every encoder.
    static std::vector<uint8_t> Pack(std::span<const uint8_t> data);
};
