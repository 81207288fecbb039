#include "base/StmCrc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// CRC-32/MPEG-2 a byte at a time, most significant bit first: the STM32 unit
// is this over each word's bytes from the most significant one.
uint32_t Mpeg2(const std::vector<uint8_t>& bytes, uint32_t nPoly = 0x04C11DB7, uint32_t nInit = 0xFFFFFFFF)
{
    uint32_t nCrc = nInit;
    for (uint8_t n : bytes) {
        nCrc ^= static_cast<uint32_t>(n) << 24;
        for (int i = 0; i < 8; ++i)
            nCrc = nCrc & 0x80000000u ? nCrc << 1 ^ nPoly : nCrc << 1;
    }
    return nCrc;
}

uint32_t Crc(const char* pszBytes)
{
    return StmCrc32(reinterpret_cast<const uint8_t*>(pszBytes), std::strlen(pszBytes) / 4);
}
}

TEST(StmCrc, KnownVectorsOfTheCrcUnit)
{
    const uint8_t word[] = {0x78, 0x56, 0x34, 0x12};    // 0x12345678 in flash
    EXPECT_EQ(StmCrc32(word, 1), 0xDF8A8A2Bu);
    // "12345678" in flash is fed as "4321" "8765": MPEG-2's check of that.
    EXPECT_EQ(Crc("12345678"), 0xFEFC54F9u);
    EXPECT_EQ(Mpeg2({'4', '3', '2', '1', '8', '7', '6', '5'}), 0xFEFC54F9u);
    EXPECT_EQ(Mpeg2({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x0376E6E7u) << "the catalogue's check value";
    std::vector<uint8_t> blank(1024, 0xFF);
    EXPECT_EQ(StmCrc32(blank.data(), 256), 0xD000A3E2u);
    EXPECT_EQ(StmCrc32(word, 0), STM_CRC_INIT);
}

TEST(StmCrc, EqualsMpeg2OverEveryWordByteSwapped)
{
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + i / 7);
    std::vector<uint8_t> swapped(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        swapped[i] = bytes[i ^ 3];
    EXPECT_EQ(StmCrc32(bytes.data(), bytes.size() / 4), Mpeg2(swapped));
}

TEST(StmCrc, TakesAnotherPolynomialAndInitialValue)
{
    const uint8_t word[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(StmCrc32(word, 1, 0x1EDC6F41, 0), 0x4BCF4339u);
    EXPECT_EQ(Mpeg2({0x12, 0x34, 0x56, 0x78}, 0x1EDC6F41, 0), 0x4BCF4339u);
    EXPECT_EQ(StmCrc32(word, 1, STM_CRC_POLY, 0), 0x188E5750u);
}
