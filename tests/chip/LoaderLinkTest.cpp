// The host's frames to the RAM loader, byte-exact (the crc as zlib computes
// it, worked out apart from this code), and the answers taken apart as they
// come: split, after garbage, damaged.
#include "chip/LoaderLink.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

TEST(LoaderLinkRequests, AreFramedWithTheirLengthAndCrc)
{
    const struct
    {
        const char* pszWhat;
        Bytes request;
        Bytes expected;
    } cases[] = {
        {"info", CLoaderLink::Info(), {0x5A, 0x49, 0x00, 0x00, 0x5D, 0x6F, 0x0A, 0x80}},
        {"erase", CLoaderLink::Erase(0x08000400), {0x5A, 0x45, 0x04, 0x00, 0x00, 0x04, 0x00, 0x08, 0x58, 0xE7, 0x1C, 0x19}},
        {"erase all", CLoaderLink::EraseAll(), {0x5A, 0x41, 0x00, 0x00, 0xE5, 0x3E, 0x19, 0x8E}},
        {"rate", CLoaderLink::Rate(3000000), {0x5A, 0x42, 0x04, 0x00, 0xC0, 0xC6, 0x2D, 0x00, 0x23, 0xA7, 0x2C, 0x16}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.request, c.expected) << c.pszWhat;
    Bytes write = CLoaderLink::Write(0x08000000, Bytes(LOADER_MAX_BLOCK, 0xAB));
    ASSERT_EQ(write.size(), 4u + 4 + LOADER_MAX_BLOCK + 4);
    EXPECT_EQ(write[2] | write[3] << 8, LOADER_MAX_BLOCK + 4);
}

// A flash error answer: WRITE, LOADER_FLASH_ERROR, the status register 0x14.
const Bytes g_flashError{0xA5, 0x57, 0x04, 0x04, 0x00, 0x14, 0x00, 0x00, 0x00, 0x7B, 0x83, 0x64, 0x8A};

TEST(LoaderLinkAnswers, AreTakenWholeHoweverTheyArrive)
{
    const struct
    {
        const char* pszWhat;
        std::vector<Bytes> pieces;
        uint32_t nBad;
    } cases[] = {
        {"at once", {g_flashError}, 0},
        {"byte by byte", {{0xA5}, {0x57}, {0x04, 0x04}, {0x00, 0x14, 0x00}, {0x00, 0x00, 0x7B, 0x83}, {0x64, 0x8A}}, 0},
        {"after noise", {{0x00, 0xFF, 0x13}, g_flashError}, 0},
        {"after a damaged one", {{0xA5, 0x57, 0x04, 0x04, 0x00, 0x15, 0x00, 0x00, 0x00, 0x7B, 0x83, 0x64, 0x8A}, g_flashError}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CLoaderLink link;
        std::optional<CLoaderAnswer> answer;
        for (const Bytes& piece : c.pieces) {
            EXPECT_FALSE(answer);
            EXPECT_GT(link.Missing(), 0u);
            link.Feed(piece);
            answer = link.TakeAnswer();
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->nCommand, LOADER_WRITE);
        EXPECT_EQ(answer->nStatus, LOADER_FLASH_ERROR);
        EXPECT_EQ(answer->FlashStatus(), 0x14u);
        EXPECT_EQ(link.BadAnswers(), c.nBad);
        EXPECT_FALSE(link.TakeAnswer());
    }
}
}
