// Write protection end to end: the real download run against the simulated
// chip, whose protected sectors acknowledge erase and write and keep their
// bytes, as the bootloader's do.
#include "SimulatedBoard.h"

#include "res/Resource.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

Bytes Image(size_t nLen)
{
    Bytes image(nLen);
    for (size_t i = 0; i < nLen; ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 5);
    return image;
}

bool Holds(const CBootloader& chip, uint32_t nOffset, const Bytes& bytes)
{
    const std::vector<uint8_t>& flash = chip.Flash().Bytes();
    return std::equal(bytes.begin(), bytes.end(), flash.begin() + nOffset);
}

// f1: a unit is a WRP bit of 4 KiB; f4: a sector (16 KiB first); g0, l4: a
// 2 KiB page (g0's bank 2 from 256); h7: a 128 KiB sector (bank 2's from 8).
const struct CCase
{
    const char* pszFamily;
    uint32_t nImageSize;
    std::vector<uint32_t> imageUnits;   // the sectors the image covers
    uint32_t nProtectedUnit;            // one of them, protected at the start
    uint32_t nOtherUnit;                // one the image does not cover
    bool bReadAfterFailure = false;     // bootloader 2.x: read unasked only once the download failed
    uint32_t nImageOffset = 0;          // from the flash's start
    bool bProtectable = true;           // Write Protect's one-byte codes reach the image's sectors
} g_cases[] = {
    {"f1", 6000, {0, 1}, 1, 5, true},
    {"f4", 20000, {0, 1}, 0, 3},
    {"g0", 5000, {0, 1, 2}, 2, 9},
    {"l4", 5000, {0, 1, 2}, 2, 9},
    {"h7", 5000, {0}, 0, 3},
    {"h7", 5000, {8}, 8, 3, false, 0x100000},
    {"g0", 5000, {256, 257, 258}, 257, 9, false, 0x40000, false},
};

uint32_t ImageBase(const CCase& c)
{
    return IMAGE_DEFAULT_BASE + c.nImageOffset;
}

class ProtectionEndToEnd : public testing::TestWithParam<CCase>
{
};

TEST_P(ProtectionEndToEnd, AnImageOverProtectedSectorsIsRefusedBeforeAnyErase)
{
    const CCase& c = GetParam();
    CSimulatedBoard board({{}, c.pszFamily, false, false, 0}, {c.nProtectedUnit});
    ASSERT_TRUE(board.Ready());
    board.Request().checkProtection = true;
    board.SetImage(Image(c.nImageSize), ImageBase(c));
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "쓰기 보호된 섹터입니다!") << board.Window().Dump();
    EXPECT_EQ(board.Job().Outcome().strReason, "보호 섹터 " + std::to_string(c.nProtectedUnit) + ": --unprotect-write로 해제");
    EXPECT_EQ(board.Job().Outcome().protection.units, std::vector<uint32_t>{c.nProtectedUnit});
    board.StopChip();
    CSimReport report = board.Report();
    EXPECT_EQ(report.frames["extended_erase"] + report.frames["erase"], 0u) << "nothing erased";
    EXPECT_EQ(report.frames["write"], 0u);
}

TEST_P(ProtectionEndToEnd, WithUnprotectWriteTheImageIsProgrammedAndVerified)
{
    const CCase& c = GetParam();
    CSimulatedBoard board({{}, c.pszFamily, false, false, 0}, {c.nProtectedUnit, c.nOtherUnit});
    ASSERT_TRUE(board.Ready());
    board.Request().bUnprotectWrite = true;
    const Bytes image = Image(c.nImageSize);
    board.SetImage(image, ImageBase(c));
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!") << board.Window().Dump();
    EXPECT_EQ(board.Job().Outcome().nVerified, c.nImageSize);
    EXPECT_TRUE(board.Job().Outcome().protection.units.empty()) << "read back after Write Unprotect";
    board.StopChip();
    EXPECT_TRUE(Holds(board.Chip(), c.nImageOffset, image));
    EXPECT_TRUE(board.Chip().WriteProtectedUnits().empty());
    EXPECT_EQ(board.Report().frames["write_unprotect"], 1u);
}

TEST_P(ProtectionEndToEnd, ProtectWriteLeavesExactlyTheImagesSectorsProtected)
{
    const CCase& c = GetParam();
    CSimulatedBoard board({{}, c.pszFamily, false, false, 0}, {c.nOtherUnit});
    ASSERT_TRUE(board.Ready());
    board.Request().bProtectWrite = true;
    board.Request().bUnprotectWrite = true;
    board.Request().bBootFromPin = true;    // g0: the reset after Write Protect must come back
    const Bytes image = Image(c.nImageSize);
    board.SetImage(image, ImageBase(c));
    ASSERT_TRUE(board.Download());
    if (!c.bProtectable) {
        // Refused before anything changes: the sectors' codes do not fit Write Protect.
        EXPECT_EQ(board.Window().Last(IDC_STATUS), "쓰기 보호할 수 없는 섹터입니다!") << board.Window().Dump();
        board.StopChip();
        EXPECT_EQ(board.Report().frames["extended_erase"], 0u);
        EXPECT_EQ(board.Chip().WriteProtectedUnits(), std::vector<uint32_t>{c.nOtherUnit});
        return;
    }
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!") << board.Window().Dump();
    EXPECT_EQ(board.Job().Outcome().protection.units, c.imageUnits) << "as read back from the chip";
    board.StopChip();
    EXPECT_EQ(board.Chip().WriteProtectedUnits(), c.imageUnits);
    EXPECT_TRUE(Holds(board.Chip(), c.nImageOffset, image));
}

// A second download of the same image onto the protected chip: refused, not
// reported as a verify failure of flash that silently kept its old bytes.
TEST_P(ProtectionEndToEnd, TheProtectedImageCannotBeOverwrittenUnasked)
{
    const CCase& c = GetParam();
    if (!c.bProtectable)
        GTEST_SKIP() << "Write Protect cannot name these sectors";
    CSimulatedBoard board({{}, c.pszFamily, false, false, 0});
    ASSERT_TRUE(board.Ready());
    board.Request().bProtectWrite = true;
    board.Request().bBootFromPin = true;
    board.SetImage(Image(c.nImageSize), ImageBase(c));
    ASSERT_TRUE(board.Download());
    ASSERT_EQ(board.Window().Last(IDC_STATUS), "다운로드 완료!") << board.Window().Dump();
    board.Request().bProtectWrite = false;
    board.Request().checkProtection = true;
    board.SetImage(Bytes(c.nImageSize, 0x42), ImageBase(c));
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "쓰기 보호된 섹터입니다!") << board.Window().Dump();
    board.StopChip();
    EXPECT_TRUE(Holds(board.Chip(), c.nImageOffset, Image(c.nImageSize)));
}

// Unasked: a 3.x chip's option bytes are read and the image refused before
// any erase; the F1's only once its verify found the old bytes kept, and
// the operator is told why all the same.
TEST_P(ProtectionEndToEnd, UnaskedTheOperatorIsToldTheSectorsAreProtected)
{
    const CCase& c = GetParam();
    CSimulatedBoard board({{}, c.pszFamily, false, false, 0}, {c.nProtectedUnit});
    ASSERT_TRUE(board.Ready());
    board.SetImage(Image(c.nImageSize), ImageBase(c));
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "쓰기 보호된 섹터입니다!") << board.Window().Dump();
    EXPECT_EQ(board.Job().Outcome().protection.units, std::vector<uint32_t>{c.nProtectedUnit});
    EXPECT_LT(board.Job().Outcome().nVerified, c.nImageSize);
    board.StopChip();
    CSimReport report = board.Report();
    EXPECT_EQ(report.frames["extended_erase"] + report.frames["erase"] > 0, c.bReadAfterFailure);
}

TEST(ProtectionEndToEndF4, NoCheckProtectionLeavesTheOptionBytesUnread)
{
    CSimulatedBoard board({{}, "f4", false, false, 0}, {0});
    ASSERT_TRUE(board.Ready());
    board.Request().checkProtection = false;
    board.SetImage(Image(20000));
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "비교 오류!") << board.Window().Dump();
    EXPECT_FALSE(board.Job().Outcome().protection.bRead);
}

// On a G0 whose BOOT0 pin is not heard, the reset that ends Write Protect
// would start the new program: refused before anything is erased.
TEST(ProtectionEndToEndG0, ProtectWriteWithoutTheBootSelectionIsRefusedBeforeAnyErase)
{
    CSimulatedBoard board({{}, "g0", false, false, 0});
    ASSERT_TRUE(board.Ready());
    board.Request().bProtectWrite = true;
    board.SetImage(Image(3000));
    ASSERT_TRUE(board.Download());
    EXPECT_EQ(board.Window().Last(IDC_STATUS), "BOOT0로 부트로더에 들어갈 수 없게 됩니다!") << board.Window().Dump();
    board.StopChip();
    CSimReport report = board.Report();
    EXPECT_EQ(report.frames["extended_erase"], 0u);
    EXPECT_EQ(report.frames["write_protect"], 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, ProtectionEndToEnd, testing::ValuesIn(g_cases),
                         [](const testing::TestParamInfo<CCase>& info) {
                             return std::string(info.param.pszFamily) + (info.param.nImageOffset ? "_bank2" : "");
                         });
}
