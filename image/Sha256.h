// SHA-256 (FIPS 180-4) of an image, for the record of what was written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CSha256
{
public:
    CSha256();

    void Add(const uint8_t* pData, size_t nLen);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 32> Finish();

    // 64 lowercase hex digits of pData's digest.
    static std::string HexDigest(const uint8_t* pData, size_t nLen);

private:
    void Compress(const uint8_t* pBlock);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_block{};
    size_t m_nBlockLen = 0;
    uint64_t m_nTotalLen = 0;
};
