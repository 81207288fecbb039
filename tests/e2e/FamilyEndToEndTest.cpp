// Every simulated family programmed and verified by the real download run:
// identified first, erased the way its bootloader erases, written in blocks
// of its write unit; and the refusals that come before any write.
#include "SimulatedBoard.h"

#include "res/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{
using Bytes = std::vector<uint8_t>;
using EraseCalls = std::vector<std::pair<std::string, std::vector<uint32_t>>>;
constexpr uint32_t K = 1024;

Bytes Image(size_t nLen, uint8_t nSeed = 7)
{
    Bytes image(nLen);
    for (size_t i = 0; i < nLen; ++i)
        image[i] = static_cast<uint8_t>(i * 29 + nSeed);
    return image;
}

// The image at the start of the flash, every other byte erased.
testing::AssertionResult FlashHolds(const CBootloader& chip, const Bytes& image)
{
    const std::vector<uint8_t>& flash = chip.Flash().Bytes();
    for (size_t i = 0; i < flash.size(); ++i) {
        const uint8_t nWanted = i < image.size() ? image[i] : 0xFF;
        if (flash[i] != nWanted)
            return testing::AssertionFailure() << "flash byte " << i << " is " << int(flash[i]);
    }
    return testing::AssertionSuccess();
}

std::vector<uint32_t> PagesFrom(uint32_t nFirst, uint32_t nCount)
{
    std::vector<uint32_t> pages(nCount);
    std::iota(pages.begin(), pages.end(), nFirst);
    return pages;
}

struct CFamilyCase
{
    const char* pszFamily;
    uint32_t nFlashSize;        // 0: the family's default
    const char* pszConnecting;  // the status once the chip is known
    uint32_t nImage;
    EraseCalls erased;
};

TEST(FamilyEndToEnd, EveryFamilyIsProgrammedAndVerifiedWithOnlyTheImagesPagesErased)
{
    const CFamilyCase cases[] = {
        {"f1", 0, "연결중... STM32F10x medium density", 5001, {{"mass", {}}}},
        {"f0", 0, "연결중... STM32F07x/F070xB", 5001, {{"pages", {0, 1, 2}}}},
        {"f4", 512 * K, "연결중... STM32F405/407/415/417", 40 * K + 3, {{"pages", {0, 1, 2}}}},
        {"f4", 1024 * K, "연결중... STM32F405/407/415/417", 70 * K + 1, {{"pages", {0, 1, 2, 3, 4}}}},
        {"l4", 0, "연결중... STM32L43x/44x", 4099, {{"pages", {0, 1, 2}}}},
        {"h7", 0, "연결중... STM32H74x/75x", 1001, {{"pages", {0}}}},
        {"g0", 0, "연결중... STM32G0B1/0C1", 2049, {{"pages", {0, 1}}}},
        // Across the banks: its bootloader erases a bank-2 page only alone.
        {"g0", 0, "연결중... STM32G0B1/0C1", 256 * K + 4097,
         {{"pages", PagesFrom(0, 128)}, {"pages", {128}}, {"pages", {129}}, {"pages", {130}}}},
    };
    for (const CFamilyCase& c : cases) {
        const std::string strCase = std::string(c.pszFamily) + " " + std::to_string(c.nFlashSize);
        CSimulatedBoard board({{}, c.pszFamily, false, false, c.nFlashSize});
        ASSERT_TRUE(board.Ready()) << strCase;
        const Bytes image = Image(c.nImage);
        board.SetImage(image);
        ASSERT_TRUE(board.Download()) << strCase;
        CRecordingWindow& window = board.Window();
        EXPECT_EQ(window.Last(IDC_STATUS), "다운로드 완료!") << strCase << "\n" << window.Dump();
        const std::vector<std::string> shown = window.Shown(IDC_STATUS);
        ASSERT_GE(shown.size(), 2u) << strCase;
        EXPECT_EQ(shown[1], c.pszConnecting) << strCase;
        board.StopChip();
        EXPECT_TRUE(FlashHolds(board.Chip(), image)) << strCase;
        const CSimReport report = board.Report();
        EXPECT_EQ(report.eraseCalls, c.erased) << strCase;
        EXPECT_EQ(report.nNacks, 0u) << strCase << ": every block's length fits the chip's unit";
        EXPECT_EQ(report.nOverwrites, 0u) << strCase;
        const CChipFacts chip = board.Job().Outcome().chip;
        EXPECT_EQ(chip.wProductId, report.wProductId) << strCase;
        EXPECT_EQ(chip.nFlashSize, report.nFlashSize) << strCase;
        EXPECT_TRUE(chip.bSizeFromRegister) << strCase;
    }
}

// A short image after a long one: the sectors the short one does not cover
// keep the long one's bytes; with the whole flash asked for, nothing is kept.
TEST(FamilyEndToEnd, OnlyTheCoveredSectorsAreErasedUnlessTheWholeFlashIsAsked)
{
    for (bool bAll : {false, true}) {
        CSimulatedBoard board({{}, "f4", false, false, 1024 * K});
        ASSERT_TRUE(board.Ready());
        const Bytes first = Image(80 * K, 1);
        board.SetImage(first);
        ASSERT_TRUE(board.Download());
        const Bytes second = Image(20 * K, 2);
        board.SetImage(second);
        board.Request().bEraseAll = bAll;
        ASSERT_TRUE(board.Download());
        EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!") << board.Window().Dump();
        board.StopChip();
        const std::vector<uint8_t>& flash = board.Chip().Flash().Bytes();
        EXPECT_TRUE(std::equal(second.begin(), second.end(), flash.begin()));
        // Sector 1 ends at 32 KiB: erased, then partly written.
        EXPECT_TRUE(std::all_of(flash.begin() + 20 * K, flash.begin() + 32 * K, [](uint8_t b) { return b == 0xFF; }));
        // Sectors 2 to 4: the first image's, unless all was erased.
        const bool bKept = std::equal(first.begin() + 32 * K, first.end(), flash.begin() + 32 * K);
        EXPECT_EQ(bKept, !bAll);
        const EraseCalls mass{{"mass", {}}};
        const EraseCalls twoSectors{{"pages", {0, 1}}};
        const EraseCalls last{board.Report().eraseCalls.back()};
        EXPECT_EQ(last, bAll ? mass : twoSectors);
    }
}

TEST(FamilyEndToEnd, TheWholeFlashOfATwoBankChipIsErasedBankByBank)
{
    CSimulatedBoard board({{}, "h7"});
    ASSERT_TRUE(board.Ready());
    board.Request().bEraseAll = true;
    const Bytes image = Image(300);
    board.SetImage(image);
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!") << board.Window().Dump();
    board.StopChip();
    EXPECT_EQ(board.Report().eraseCalls.size(), 2u);
    EXPECT_EQ(board.Report().eraseCalls[0].first, "bank1");
    EXPECT_EQ(board.Report().eraseCalls[1].first, "bank2");
    EXPECT_TRUE(FlashHolds(board.Chip(), image));
}

// Refused before anything is erased or written.
TEST(FamilyEndToEnd, AnOversizedImageAndALockedChipGetTheirTextsBeforeAnyWrite)
{
    struct CCase
    {
        const char* pszFamily;
        bool bProtected;
        uint32_t nImage;
        const char* pszText;
    };
    const CCase cases[] = {
        {"f1", false, 64 * K + 1, "이미지가 플래시보다 큽니다!"},
        {"f4", false, 64 * K + 4, "이미지가 플래시보다 큽니다!"},
        {"f1", true, 1000, "디바이스가 잠겨 있습니다!"},
        {"g0", true, 1000, "디바이스가 잠겨 있습니다!"},
    };
    for (const CCase& c : cases) {
        const std::string strCase = std::string(c.pszFamily) + " -> " + c.pszText;
        CSimulatedBoard board({{}, c.pszFamily, c.bProtected});
        ASSERT_TRUE(board.Ready()) << strCase;
        board.SetImage(Image(c.nImage));
        ASSERT_TRUE(board.Download()) << strCase;
        EXPECT_EQ(board.Window().Last(IDC_STATUS), c.pszText) << strCase << "\n" << board.Window().Dump();
        EXPECT_EQ(board.Window().Beeps(), 3) << strCase;
        board.StopChip();
        const CSimReport report = board.Report();
        EXPECT_EQ(report.frames.count("write"), 0u) << strCase;
        EXPECT_TRUE(report.eraseCalls.empty()) << strCase;
    }
}
}
