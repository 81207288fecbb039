#include "chip/WritePlan.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr uint32_t K = 1024;
constexpr uint32_t BASE = 0x08000000;

// Stretches of code (a byte pattern that is never 0xFF) and of 0xFF.
std::vector<uint8_t> Image(std::initializer_list<std::pair<bool, uint32_t>> parts)
{
    std::vector<uint8_t> image;
    for (const auto& [bCode, nLen] : parts)
        for (uint32_t i = 0; i < nLen; ++i)
            image.push_back(bCode ? static_cast<uint8_t>(i % 251) : 0xFF);
    return image;
}
constexpr bool CODE = true;
constexpr bool BLANK = false;

std::vector<CImageRange> Blocks(uint32_t nFrom, uint32_t nTo, uint32_t nLast = WRITE_BLOCK_SIZE)
{
    std::vector<CImageRange> blocks;
    for (uint32_t n = nFrom; n < nTo; n += WRITE_BLOCK_SIZE)
        blocks.push_back({n, n + WRITE_BLOCK_SIZE < nTo ? WRITE_BLOCK_SIZE : nLast});
    return blocks;
}

std::vector<CImageRange> Concat(std::vector<CImageRange> a, const std::vector<CImageRange>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

CFlashLayout Layout(uint16_t wProductId, uint32_t nFlashSize)
{
    return CFlashLayout(*FindDevice(wProductId), nFlashSize);
}

// The image's bytes of each block to write.
std::vector<CImageRange> Written(const CWritePlan& plan)
{
    std::vector<CImageRange> ranges;
    for (const CWriteBlock& block : plan.Writes())
        ranges.push_back({block.nOffset, block.nLength});
    return ranges;
}

CWritePlan Plan(const std::vector<uint8_t>& image)
{
    return CWritePlan(image.data(), static_cast<uint32_t>(image.size()), 4);
}

CWritePlan Plan(const std::vector<uint8_t>& image, const CFlashLayout& layout)
{
    return CWritePlan(image.data(), static_cast<uint32_t>(image.size()), 8, BASE, layout);
}
}

TEST(WritePlan, AnImageWithoutBlankBlocksKeepsEveryBlockOfTheSeed)
{
    // 1000 bytes: three blocks of 256 and one of 232, as always.
    std::vector<uint8_t> image = Image({{CODE, 1000}});
    EXPECT_EQ(Written(Plan(image)), Blocks(0, 1000, 232));
    // A block with a single byte that is not 0xFF is not blank.
    image = Image({{BLANK, 600}, {CODE, 1}, {BLANK, 399}});
    EXPECT_EQ(Written(Plan(image)), (std::vector<CImageRange>{{512, 256}}));
}

TEST(WritePlan, AfterAGlobalEraseEveryBlankBlockIsLeftOut)
{
    std::vector<uint8_t> sparse = Image({{CODE, 16 * K}, {BLANK, 16 * K}, {CODE, 16 * K}});
    CWritePlan plan = Plan(sparse);
    EXPECT_EQ(Written(plan), Concat(Blocks(0, 16 * K), Blocks(32 * K, 48 * K)));
    EXPECT_TRUE(plan.ErasePages().empty());
    EXPECT_TRUE(plan.UnerasedBlanks().empty()) << "the whole flash is erased";

    // A short blank block at the end is blank too.
    EXPECT_EQ(Written(Plan(Image({{CODE, 256}, {BLANK, 3}}))), (std::vector<CImageRange>{{0, 256}}));
}

TEST(WritePlan, ErasesOnlyThePagesOfTheBlocksItWrites)
{
    CFlashLayout f4 = Layout(0x413, 1024 * K);   // 16 KiB sectors first
    EXPECT_EQ(Plan(Image({{CODE, 48 * K}}), f4).ErasePages(), (std::vector<size_t>{0, 1, 2}));

    CWritePlan sparse = Plan(Image({{CODE, 16 * K}, {BLANK, 16 * K}, {CODE, 16 * K}}), f4);
    EXPECT_EQ(sparse.ErasePages(), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(Written(sparse), Concat(Blocks(0, 16 * K), Blocks(32 * K, 48 * K)));
    EXPECT_EQ(sparse.UnerasedBlanks(), (std::vector<CImageRange>{{16 * K, 16 * K}}))
        << "the sector the image leaves blank is to be found blank, or erased";

    // Found not blank: its sector is erased too, and still not written.
    sparse.EraseToo({16 * K, 16 * K});
    EXPECT_EQ(sparse.ErasePages(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(sparse.UnerasedBlanks().empty());
    EXPECT_EQ(Written(sparse), Concat(Blocks(0, 16 * K), Blocks(32 * K, 48 * K)));
}

TEST(WritePlan, BlankBlocksInAPageItErasesAreLeftOutAndATrailingBlankPageIsNotErased)
{
    CFlashLayout g0 = Layout(0x467, 512 * K);    // 2 KiB pages
    // Page 0: code, then blank; page 1: blank, code, blank; pages 2 and 3: blank, the last cut short.
    std::vector<uint8_t> image = Image({{CODE, 1 * K}, {BLANK, 1 * K + 512}, {CODE, 512}, {BLANK, 3 * K + 100}});
    CWritePlan plan = Plan(image, g0);
    EXPECT_EQ(plan.ErasePages(), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(Written(plan), Concat(Blocks(0, 1 * K), Blocks(2 * K + 512, 3 * K)));
    EXPECT_EQ(plan.UnerasedBlanks(), (std::vector<CImageRange>{{4 * K, 2 * K + 100}}));
}

TEST(WritePlan, ABlockWrittenIsPaddedToTheWriteUnit)
{
    CFlashLayout g0 = Layout(0x467, 512 * K);
    std::vector<uint8_t> image = Image({{CODE, 300}});
    const std::vector<CWriteBlock> writes = Plan(image, g0).Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].nLength, 44u);
    EXPECT_EQ(writes[1].nSent, 48u) << "8-byte double words";
}
