// A serial request from the operator's settings: the address as a number in
// C's notations, the format as CSerialFormat takes it, the default product;
// anything else refused with its reason.
#include "store/SerialStore.h"

#include <gtest/gtest.h>

namespace {

struct CRequestCase
{
    const char* pszAddress;
    const char* pszFormat;
    const char* pszProduct;
    bool bTaken;
    uint32_t nAddress;
    uint32_t nSize;
    const char* pszProductTaken;
};

const CRequestCase g_requestCases[] = {
    {"0x0803F800", "", "KR-1", true, 0x0803F800, 4, "KR-1"},
    {"134479872", "u32le", "", true, 0x08040000, 4, "default"},
    {"0X08001000", "SN-%06u-A", "x", true, 0x08001000, 11, "x"},
    {"0xFFFFFFFF", "", "", true, 0xFFFFFFFF, 4, "default"},
    {"0x100000000", "", "", false, 0, 0, ""},
    {"-1", "", "", false, 0, 0, ""},
    {"", "", "", false, 0, 0, ""},
    {"0x0800 1000", "", "", false, 0, 0, ""},
    {"0x08001000", "KR%8u", "", false, 0, 0, ""},
    // 64 bytes at most: one Write Memory block, padded.
    {"0x08001000", "01234567890123456789012345678901234567890123456789012345%09u", "", false, 0, 0, ""},
    {"0x08001000", "0123456789012345678901234567890123456789012345678901234%09u", "", true, 0x08001000, 64, "default"},
    {"0x08001000", "012345678901234567890123456789012345678901234567890123%09u", "", true, 0x08001000, 63, "default"},
};

TEST(SerialRequest, FromTheSettingsOrRefusedWithTheReason)
{
    for (const CRequestCase& c : g_requestCases) {
        SCOPED_TRACE(std::string(c.pszAddress) + " " + c.pszFormat);
        std::string strError;
        const std::optional<CSerialRequest> request =
            MakeSerialRequest(c.pszAddress, c.pszFormat, c.pszProduct, strError);
        ASSERT_EQ(request.has_value(), c.bTaken) << strError;
        if (!request) {
            EXPECT_NE(strError, "");
            continue;
        }
        EXPECT_EQ(request->nAddress, c.nAddress);
        EXPECT_EQ(request->nSize, c.nSize);
        EXPECT_EQ(request->strProduct, c.pszProductTaken);
    }
}

TEST(SerialRequest, EncodesAndNamesANumberAsItsFormatDoes)
{
    std::string strError;
    const std::optional<CSerialRequest> request = MakeSerialRequest("0x08001000", "KR%04u", "", strError);
    ASSERT_TRUE(request) << strError;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(request->encode(42, bytes, strError)) << strError;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "KR0042");
    EXPECT_EQ(request->text(42), "KR0042");
    EXPECT_FALSE(request->encode(12345, bytes, strError)) << "the field never widens";
}

}  // namespace
