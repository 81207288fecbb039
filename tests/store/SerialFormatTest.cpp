// The serial's bytes in flash: the formats the operator may name, and those refused.
#include "store/SerialFormat.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(const std::string& strFormat, uint32_t nSerial)
{
    std::string strError;
    const std::optional<CSerialFormat> format = CSerialFormat::Parse(strFormat, strError);
    if (!format)
        return "refused";
    std::vector<uint8_t> bytes;
    if (!format->Bytes(nSerial, bytes, strError))
        return "too long";
    EXPECT_EQ(bytes.size(), format->Size()) << strFormat;
    std::string strHex;
    for (uint8_t b : bytes) {
        char sz[4];
        std::snprintf(sz, sizeof sz, "%02X ", b);
        strHex += sz;
    }
    return strHex;
}

TEST(SerialFormat, BytesOfEachFormat)
{
    const struct
    {
        const char* pszFormat;
        uint32_t nSerial;
        const char* pszBytes;
    } cases[] = {
        {"u32le", 0x12345678, "78 56 34 12 "},
        {"", 1, "01 00 00 00 "},
        {"u32le", 0xFFFFFFFF, "FF FF FF FF "},
        {"KR%08u", 42, "4B 52 30 30 30 30 30 30 34 32 "},
        {"KR%08u", 99999999, "4B 52 39 39 39 39 39 39 39 39 "},
        {"KR%08u", 100000000, "too long"},
        {"%03u-A", 7, "30 30 37 2D 41 "},
        {"%010u", 0xFFFFFFFF, "34 32 39 34 39 36 37 32 39 35 "},
        {"100%%-%04u", 12, "31 30 30 25 2D 30 30 31 32 "},
        {"KR%8u", 1, "refused"},           // not zero-padded: the width would vary
        {"KR%08d", 1, "refused"},
        {"KR%011u", 1, "refused"},         // more digits than 32 bits have
        {"KR%00u", 1, "refused"},
        {"KR", 1, "refused"},
        {"%04u%04u", 1, "refused"},        // one field only
        {"KR%04u%", 1, "refused"},
        {"시리얼%04u", 1, "refused"},       // ASCII only
        {"u16le", 1, "refused"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(c.pszFormat, c.nSerial), c.pszBytes) << c.pszFormat << " " << c.nSerial;
}

TEST(SerialFormat, TheOperatorReadsTheTemplatesText)
{
    std::string strError;
    EXPECT_EQ(CSerialFormat::Parse("KR%08u", strError)->Text(42), "KR00000042");
    EXPECT_EQ(CSerialFormat::Parse("u32le", strError)->Text(42), "42");
    EXPECT_EQ(CSerialFormat::Parse("KR%08u", strError)->Size(), 10u);
}

}  // namespace
