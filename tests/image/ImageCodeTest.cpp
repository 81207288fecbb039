#include "image/ImageCode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The code worked out bit by bit, as a reference for the table-driven one.
uint16_t BitwiseKermit(const uint8_t* pData, size_t nLen)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < nLen; ++i) {
        crc ^= pData[i];
        for (int nBit = 0; nBit < 8; ++nBit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

TEST(ImageCode16, CheckValueOfTheNineDigits)
{
    const char* const pszCheck = "123456789";
    EXPECT_EQ(ImageCode16(reinterpret_cast<const uint8_t*>(pszCheck), 9), 0x2189);
}

TEST(ImageCode16, NoBytesOrANegativeLengthGiveZero)
{
    const uint8_t data[] = {0x12, 0x34};
    EXPECT_EQ(ImageCode16(data, 0), 0);
    EXPECT_EQ(ImageCode16(data, -1), 0);
    EXPECT_EQ(ImageCode16(nullptr, 0), 0);
}

TEST(ImageCode16, ASingleByteGivesItsTableEntry)
{
    // From a zero start, one byte b leaves exactly table[b].
    const std::vector<std::pair<uint8_t, uint16_t>> entries = {
        {0x00, 0x0000}, {0x01, 0x1189}, {0x02, 0x2312}, {0x03, 0x329B}, {0x80, 0x8408}, {0xFF, 0x0F78}};
    for (const auto& [byte, entry] : entries)
        EXPECT_EQ(ImageCode16(&byte, 1), entry) << "entry " << int(byte);
    for (unsigned n = 0; n < 256; ++n) {
        const uint8_t byte = static_cast<uint8_t>(n);
        ASSERT_EQ(ImageCode16(&byte, 1), BitwiseKermit(&byte, 1)) << "entry " << n;
    }
}

TEST(ImageCode16, MatchesTheBitwiseCodeOverALargeImage)
{
    std::vector<uint8_t> image(0x100000);
    std::mt19937 random(2189);
    for (uint8_t& byte : image)
        byte = static_cast<uint8_t>(random());
    EXPECT_EQ(ImageCode16(image.data(), static_cast<int32_t>(image.size())), BitwiseKermit(image.data(), image.size()));
}

TEST(FormatThousands, GroupsDigitsByThreeFromTheRight)
{
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {65536, "65,536"},
        {100000, "100,000"},
        {999999, "999,999"},
        {2097152, "2,097,152"},
        {INT32_MAX, "2,147,483,647"},
        {-1, "-1"},
        {-123, "-123"},
        {-1234, "-1,234"},
        {-100000, "-100,000"},
        {INT32_MIN, "-2,147,483,648"},
    };
    for (const auto& [nValue, strExpected] : cases)
        EXPECT_EQ(FormatThousands(nValue), strExpected) << nValue;
    EXPECT_EQ(FormatThousands(INT32_MIN).size(), 14u);
}

} // namespace
