#include "base/Lz4Block.h"

#include <algorithm>

namespace
{
constexpr size_t MIN_MATCH = 4;
constexpr size_t LAST_LITERALS = 5;
constexpr size_t MATCH_LIMIT = 12;
constexpr size_t MAX_OFFSET = 65535;
constexpr unsigned HASH_BITS = 12;
// Candidates looked at per position: firmware's repeats are near, and a
// chunk is a few KiB.
constexpr int CHAIN_DEPTH = 64;

uint32_t Hash(const uint8_t* p)
{
    uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    return (n * 2654435761u) >> (32 - HASH_BITS);
}

// A count past 15: bytes of 255, then the rest.
void PutCount(std::vector<uint8_t>& out, size_t n)
{
    for (; n >= 255; n -= 255)
        out.push_back(255);
    out.push_back(static_cast<uint8_t>(n));
}

// Literals, then a match of nMatch bytes nBack back (none when nMatch is 0).
void PutSequence(std::vector<uint8_t>& out, std::span<const uint8_t> literals, size_t nMatch, size_t nBack)
{
    const size_t nLit = literals.size(), nExtra = nMatch ? nMatch - MIN_MATCH : 0;
    out.push_back(static_cast<uint8_t>(std::min<size_t>(nLit, 15) << 4 | std::min<size_t>(nExtra, 15)));
    if (nLit >= 15)
        PutCount(out, nLit - 15);
    out.insert(out.end(), literals.begin(), literals.end());
    if (!nMatch)
        return;
    out.push_back(static_cast<uint8_t>(nBack));
    out.push_back(static_cast<uint8_t>(nBack >> 8));
    if (nExtra >= 15)
        PutCount(out, nExtra - 15);
}
}

std::vector<uint8_t> CLz4Block::Pack(std::span<const uint8_t> data)
{
    const size_t n = data.size();
    const uint8_t* p = data.data();
    std::vector<uint8_t> out;
    out.reserve(n + n / 255 + 16);
    std::vector<int32_t> head(size_t{1} << HASH_BITS, -1), prev(n, -1);
    size_t nInserted = 0;
    // Every position before nAt in the chains.
    auto insertUpTo = [&](size_t nAt) {
        for (; nInserted < nAt && nInserted + MATCH_LIMIT <= n; ++nInserted) {
            uint32_t h = Hash(p + nInserted);
            prev[nInserted] = head[h];
            head[h] = static_cast<int32_t>(nInserted);
        }
    };
    const size_t nMatchEnd = n > LAST_LITERALS ? n - LAST_LITERALS : 0;
    // The longest match for position i among the earlier ones: length, distance back.
    auto longest = [&](size_t i) {
        insertUpTo(i);
        size_t nBest = 0, nBack = 0;
        int nDepth = 0;
        for (int32_t nCand = head[Hash(p + i)]; nCand >= 0 && nDepth < CHAIN_DEPTH; nCand = prev[nCand], ++nDepth) {
            const size_t nFrom = static_cast<size_t>(nCand);
            if (i - nFrom > MAX_OFFSET)
                break;
            size_t nLen = 0;
            while (i + nLen < nMatchEnd && p[nFrom + nLen] == p[i + nLen])
                ++nLen;
            if (nLen > nBest) {
                nBest = nLen;
                nBack = i - nFrom;
            }
        }
        return std::pair{nBest, nBack};
    };
    size_t nAnchor = 0, i = 0;
    while (i + MATCH_LIMIT <= n) {
        auto [nBest, nBack] = longest(i);
        if (nBest < MIN_MATCH) {
            ++i;
            continue;
        }
        // A longer match one further on is worth a literal (lazy matching).
        while (i + 1 + MATCH_LIMIT <= n) {
            auto [nNext, nNextBack] = longest(i + 1);
            if (nNext <= nBest)
                break;
            ++i;
            nBest = nNext;
            nBack = nNextBack;
        }
        PutSequence(out, data.subspan(nAnchor, i - nAnchor), nBest, nBack);
        i += nBest;
        nAnchor = i;
    }
    PutSequence(out, data.subspan(nAnchor), 0, 0);
    return out;
}
