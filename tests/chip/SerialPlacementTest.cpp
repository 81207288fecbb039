// Where a serial number may go: each refusal on the chip whose flash makes
// it one (F4 sectors of 16 to 128 KiB, L4 2 KiB pages of 8-byte ECC words,
// H7 32-byte flash words), and the places that fit.
#include "chip/SerialPlacement.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t K = 1024;
constexpr uint32_t BASE = 0x08000000;

struct CPlaceCase
{
    const char* pszName;
    uint16_t wProductId;
    uint32_t nFlashSize;
    uint32_t nImageBase;
    uint32_t nImageSize;
    uint32_t nAddress;
    uint32_t nSize;
    bool bImagePagesErased;
    ESerialPlace eExpected;
};

void PrintTo(const CPlaceCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

const CPlaceCase g_cases[] = {
    // L4: 2 KiB pages, 8-byte units; image 0x08000000..+5000 (pages 0-2, its last unit ends at +5000).
    {"L4AfterTheImagesPages", 0x435, 256 * K, BASE, 5000, BASE + 6 * K, 4, true, ESerialPlace::Fits},
    {"L4InTheLastPage", 0x435, 256 * K, BASE, 5000, BASE + 256 * K - 8, 8, true, ESerialPlace::Fits},
    {"L4OnTheImagesFirstByte", 0x435, 256 * K, BASE, 5000, BASE, 4, true, ESerialPlace::InsideImage},
    {"L4OverlapsTheImagesEnd", 0x435, 256 * K, BASE, 5000, BASE + 4992, 10, true, ESerialPlace::InsideImage},
    {"L4PastTheFlash", 0x435, 256 * K, BASE, 5000, BASE + 256 * K, 4, true, ESerialPlace::OutsideFlash},
    {"L4RunsOffTheFlash", 0x435, 256 * K, BASE, 5000, BASE + 256 * K - 8, 10, true, ESerialPlace::OutsideFlash},
    {"L4BeforeTheFlash", 0x435, 256 * K, BASE, 5000, BASE - 16, 4, true, ESerialPlace::OutsideFlash},
    {"L4WrapsTheAddressSpace", 0x435, 256 * K, BASE, 5000, 0xFFFFFFFE, 4, false, ESerialPlace::OutsideFlash},
    {"L4OnAFourByteBoundary", 0x435, 256 * K, BASE, 5000, BASE + 6 * K + 4, 4, true, ESerialPlace::Unaligned},
    // 5000 = 625 units: the image's last unit ends at +5000, the next one is free.
    {"L4InTheUnitAfterTheImage", 0x435, 256 * K, BASE, 5000, BASE + 5000, 4, false, ESerialPlace::Fits},
    {"L4InTheImagesLastUnit", 0x435, 256 * K, BASE, 4996, BASE + 4996, 4, false, ESerialPlace::SharesWriteUnit},
    {"L4InTheUnitBeforeAnImage", 0x435, 256 * K, BASE + 8 * K, 100, BASE + 8 * K - 8, 8, false, ESerialPlace::Fits},
    {"L4TwoUnitsReachingTheImage", 0x435, 256 * K, BASE + 8 * K, 100, BASE + 8 * K - 8, 9, false,
     ESerialPlace::InsideImage},
    // The image's third page holds the serial too: erased with the image's pages it goes.
    {"L4InTheImagesLastPage", 0x435, 256 * K, BASE, 5000, BASE + 6 * K - 8, 4, true, ESerialPlace::SharesPage},
    {"L4InTheImagesLastPageWholeErase", 0x435, 256 * K, BASE, 5000, BASE + 6 * K - 8, 4, false, ESerialPlace::Fits},
    // F4: 4-byte units, sector 0 is 16 KiB, sector 4 64 KiB, sector 5 on 128 KiB.
    {"F4InTheImagesSector", 0x413, 1024 * K, BASE, 1000, BASE + 8 * K, 12, true, ESerialPlace::SharesPage},
    {"F4InTheNextSector", 0x413, 1024 * K, BASE, 1000, BASE + 16 * K, 12, true, ESerialPlace::Fits},
    {"F4OneByteTooFar", 0x413, 1024 * K, BASE, 1000, BASE + 1024 * K - 3, 4, true, ESerialPlace::OutsideFlash},
    {"F4UnalignedByTwo", 0x413, 1024 * K, BASE, 1000, BASE + 16 * K + 2, 4, true, ESerialPlace::Unaligned},
    {"F4RightAfterAnOddImage", 0x413, 1024 * K, BASE, 1002, BASE + 1002, 4, false, ESerialPlace::SharesWriteUnit},
    {"F4InTheUnitAfterAnOddImage", 0x413, 1024 * K, BASE, 1002, BASE + 1004, 4, false, ESerialPlace::Fits},
    // H7: 32-byte flash words.
    {"H7OnAWordOfItsOwn", 0x450, 2048 * K, BASE, 200, BASE + 128 * K, 10, true, ESerialPlace::Fits},
    {"H7InTheImagesLastWord", 0x450, 2048 * K, BASE, 200, BASE + 208, 10, false, ESerialPlace::SharesWriteUnit},
    {"H7HalfAWordIn", 0x450, 2048 * K, BASE, 200, BASE + 128 * K + 16, 10, true, ESerialPlace::Unaligned},
    {"H7InBank2", 0x450, 2048 * K, BASE, 200, 0x08100000, 10, true, ESerialPlace::Fits},
    {"NoSize", 0x435, 256 * K, BASE, 5000, BASE + 6 * K, 0, true, ESerialPlace::OutsideFlash},
};

class SerialPlacement : public testing::TestWithParam<CPlaceCase>
{
};

TEST_P(SerialPlacement, IsCheckedBeforeAnythingIsErased)
{
    const CPlaceCase& c = GetParam();
    const CDeviceInfo* pDevice = FindDevice(c.wProductId);
    ASSERT_NE(pDevice, nullptr);
    const CFlashLayout layout(*pDevice, c.nFlashSize);
    EXPECT_EQ(CSerialPlacement(layout, pDevice->WriteUnit()).Check(c.nAddress, c.nSize, c.nImageBase, c.nImageSize,
                                                                   c.bImagePagesErased),
              c.eExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialPlacement, testing::ValuesIn(g_cases),
                         [](const testing::TestParamInfo<CPlaceCase>& info) { return info.param.pszName; });

TEST(SerialPlacementPages, AreThoseOfItsPaddedUnits)
{
    const CDeviceInfo* pDevice = FindDevice(0x435);
    ASSERT_NE(pDevice, nullptr);
    const CFlashLayout layout(*pDevice, 256 * K);
    const CSerialPlacement placement(layout, pDevice->WriteUnit());
    EXPECT_EQ(placement.Pages(BASE + 6 * K, 4), std::vector<size_t>{3});
    // Ten bytes end in the page's last unit; padded they stay in it.
    EXPECT_EQ(placement.Pages(BASE + 8 * K - 16, 10), std::vector<size_t>{3});
    EXPECT_EQ(placement.Pages(BASE + 8 * K - 8, 16), (std::vector<size_t>{3, 4}));
}

TEST(SerialPlacementText, EveryRefusalHasItsOwn)
{
    std::vector<std::string> texts;
    for (ESerialPlace e : {ESerialPlace::OutsideFlash, ESerialPlace::InsideImage, ESerialPlace::Unaligned,
                           ESerialPlace::SharesWriteUnit, ESerialPlace::SharesPage}) {
        ASSERT_NE(SerialPlaceText(e), nullptr);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), SerialPlaceText(e)), 0);
        texts.push_back(SerialPlaceText(e));
    }
    EXPECT_EQ(SerialPlaceText(ESerialPlace::Fits), nullptr);
}

}  // namespace
