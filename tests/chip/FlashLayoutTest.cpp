#include "chip/FlashLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr uint32_t K = 1024;
constexpr uint32_t BASE = 0x08000000;

CFlashLayout LayoutOf(uint16_t wProductId, uint32_t nFlashSize)
{
    const CDeviceInfo* pDevice = FindDevice(wProductId);
    EXPECT_NE(pDevice, nullptr);
    return CFlashLayout(*pDevice, nFlashSize);
}

std::vector<uint32_t> SizesInKiB(const CFlashLayout& layout)
{
    std::vector<uint32_t> sizes;
    for (const CFlashSector& sector : layout.Sectors())
        sizes.push_back(sector.nSize / K);
    return sizes;
}

TEST(FlashLayout, F1PagesAreOneOrTwoKiB)
{
    CFlashLayout medium = LayoutOf(0x410, 64 * K);
    ASSERT_EQ(medium.Sectors().size(), 64u);
    EXPECT_EQ(medium.Sectors()[63].nAddress, BASE + 63 * K);
    EXPECT_EQ(medium.Sectors()[63].nSize, 1 * K);
    EXPECT_EQ(medium.Sectors()[63].wEraseCode, 63);

    CFlashLayout high = LayoutOf(0x414, 256 * K);
    ASSERT_EQ(high.Sectors().size(), 128u);
    EXPECT_EQ(high.Sectors()[1].nAddress, BASE + 2 * K);
    EXPECT_EQ(high.Sectors()[127].wEraseCode, 127);
}

TEST(FlashLayout, F4SectorsFor512KiBAndOneMiB)
{
    CFlashLayout half = LayoutOf(0x413, 512 * K);
    EXPECT_EQ(SizesInKiB(half), (std::vector<uint32_t>{16, 16, 16, 16, 64, 128, 128, 128}));
    EXPECT_EQ(half.Sectors()[5].nAddress, 0x08020000u);
    EXPECT_EQ(half.Sectors()[7].wEraseCode, 7);

    CFlashLayout full = LayoutOf(0x413, 1024 * K);
    EXPECT_EQ(SizesInKiB(full), (std::vector<uint32_t>{16, 16, 16, 16, 64, 128, 128, 128, 128, 128, 128, 128}));
    EXPECT_EQ(full.Sectors()[11].nAddress, 0x080E0000u);
    EXPECT_FALSE(full.Device().DualBank(full.FlashSize()));
}

TEST(FlashLayout, DualBankPartsNumberBankTwoAsTheirLineDoes)
{
    // F42x, 2 MiB: bank 2 repeats bank 1's sectors, numbered 12 and up.
    CFlashLayout f42x = LayoutOf(0x419, 2048 * K);
    ASSERT_EQ(f42x.Sectors().size(), 24u);
    EXPECT_EQ(f42x.Sectors()[12].nAddress, 0x08100000u);
    EXPECT_EQ(f42x.Sectors()[12].nSize, 16 * K);
    EXPECT_EQ(f42x.Sectors()[12].wEraseCode, 12);
    EXPECT_EQ(f42x.Sectors()[12].nBank, 2);
    // At 1 MiB it is one bank (DB1M at its factory value).
    EXPECT_EQ(LayoutOf(0x419, 1024 * K).Sectors().size(), 12u);

    // L47x, 512 KiB: bank 2 at the half, its pages numbered from 256.
    CFlashLayout l47x = LayoutOf(0x415, 512 * K);
    ASSERT_EQ(l47x.Sectors().size(), 256u);
    EXPECT_EQ(l47x.Sectors()[127].wEraseCode, 127);
    EXPECT_EQ(l47x.Sectors()[128].nAddress, 0x08040000u);
    EXPECT_EQ(l47x.Sectors()[128].wEraseCode, 256);
}

TEST(FlashLayout, H7SectorsAre128KiBWithBankTwoAtItsFixedPlace)
{
    CFlashLayout full = LayoutOf(0x450, 2048 * K);
    ASSERT_EQ(full.Sectors().size(), 16u);
    for (const CFlashSector& sector : full.Sectors())
        EXPECT_EQ(sector.nSize, 128 * K);
    EXPECT_EQ(full.Sectors()[8].nAddress, 0x08100000u);
    EXPECT_EQ(full.Sectors()[8].wEraseCode, 8);

    // A 1 MiB part: two banks of 512 KiB, the second still at 0x08100000.
    CFlashLayout half = LayoutOf(0x450, 1024 * K);
    ASSERT_EQ(half.Sectors().size(), 8u);
    EXPECT_EQ(half.Sectors()[3].nAddress, 0x08060000u);
    EXPECT_EQ(half.Sectors()[4].nAddress, 0x08100000u);
    EXPECT_EQ(half.Sectors()[4].wEraseCode, 4);
    EXPECT_TRUE(half.Fits(0x08100000, 512 * K));
    EXPECT_FALSE(half.Fits(0x08080000, 4));          // the gap between the banks
    EXPECT_FALSE(half.Fits(0x08070000, 128 * K));    // runs from bank 1 into the gap
}

TEST(FlashLayout, CoveringTakesEveryPageARangeTouches)
{
    CFlashLayout f1 = LayoutOf(0x410, 64 * K);
    CFlashLayout f4 = LayoutOf(0x413, 1024 * K);
    const struct
    {
        const CFlashLayout& layout;
        uint32_t nAddress;
        uint32_t nLength;
        std::vector<size_t> expected;
    } cases[] = {
        {f1, BASE, 1, {0}},
        {f1, BASE + 0x300, 0x900, {0, 1, 2}},   // starts and ends inside a page
        {f1, BASE + 0x400, 0x400, {1}},         // exactly one page
        {f1, BASE + 0x3FF, 2, {0, 1}},          // two bytes astride a boundary
        {f1, BASE + 0x400, 0, {}},              // no bytes, no pages
        {f1, BASE + 63 * K, 4 * K, {63}},       // past the end: only what is inside
        {f1, BASE - 0x100, 0x200, {0}},         // before the start
        {f4, BASE, 48 * K + 1, {0, 1, 2, 3}},
        {f4, BASE + 64 * K, 64 * K, {4}},
        {f4, BASE + 127 * K, 2 * K, {4, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.layout.Covering(c.nAddress, c.nLength), c.expected) << std::hex << c.nAddress << "+" << c.nLength;
    EXPECT_EQ(f4.EraseCodes(f4.Covering(BASE + 127 * K, 2 * K)), (std::vector<uint16_t>{4, 5}));
}

TEST(FlashLayout, AnImagePastTheFlashDoesNotFit)
{
    CFlashLayout f1 = LayoutOf(0x410, 64 * K);
    EXPECT_TRUE(f1.Fits(BASE, 64 * K));
    EXPECT_TRUE(f1.Fits(BASE + 64 * K - 4, 4));
    EXPECT_FALSE(f1.Fits(BASE, 64 * K + 1));
    EXPECT_FALSE(f1.Fits(BASE, 70000));
    EXPECT_FALSE(f1.Fits(BASE - 1, 2));
    EXPECT_FALSE(f1.Fits(0x20000000, 4));
    EXPECT_FALSE(f1.Fits(0xFFFFFFF0, 0x20));     // wraps past 4 GiB
    EXPECT_TRUE(f1.Fits(BASE + 10, 0));
}

TEST(FlashLayout, EraseBudgetsAddTheDatasheetMaxima)
{
    // Three 16 KiB F4 sectors: 800 ms each at most.
    CFlashLayout f4 = LayoutOf(0x413, 1024 * K);
    EXPECT_EQ(f4.EraseBudgetMs({0, 1, 2}), ERASE_ANSWER_MS + 3 * 800);
    EXPECT_EQ(f4.EraseBudgetMs({4, 5}), ERASE_ANSWER_MS + 2400 + 4000);
    EXPECT_EQ(f4.EraseBudgetMs({}), ERASE_ANSWER_MS);
    EXPECT_EQ(f4.MassEraseBudgetMs(), ERASE_ANSWER_MS + 32000);

    // L0 has no mass erase: the whole flash goes page by page.
    CFlashLayout l0 = LayoutOf(0x417, 64 * K);
    ASSERT_FALSE(l0.Device().HasMassErase());
    EXPECT_EQ(l0.MassEraseBudgetMs(), ERASE_ANSWER_MS + 512 * l0.Sectors()[0].nEraseMaxMs);
}

TEST(FlashLayout, AFlashNotAWholeNumberOfPagesEndsWithAShortOne)
{
    CFlashLayout odd = LayoutOf(0x414, 5 * K);
    EXPECT_EQ(SizesInKiB(odd), (std::vector<uint32_t>{2, 2, 1}));
    EXPECT_TRUE(LayoutOf(0x414, 0).Sectors().empty());
}
}
