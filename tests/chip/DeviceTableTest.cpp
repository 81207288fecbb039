#include "chip/DeviceTable.h"
#include "chip/FlashLayout.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
TEST(DeviceTable, FindsEachSimulatedFamilyAndTheCommonLines)
{
    const struct
    {
        uint16_t wProductId;
        const char* pszName;
        uint32_t nFlashSizeMax;
        uint32_t nFirstPage;
        uint32_t nWriteUnit;
        uint32_t nFlashSizeAddress;
        uint32_t nUniqueIdAddress;
    } cases[] = {
        {0x410, "STM32F10x medium density", 128 * 1024, 1024, 4, 0x1FFFF7E0, 0x1FFFF7E8},
        {0x430, "STM32F10x XL density", 1024 * 1024, 2048, 4, 0x1FFFF7E0, 0x1FFFF7E8},
        {0x413, "STM32F405/407/415/417", 1024 * 1024, 16 * 1024, 4, 0x1FFF7A22, 0x1FFF7A10},
        {0x448, "STM32F07x/F070xB", 128 * 1024, 2048, 4, 0x1FFFF7CC, 0x1FFFF7AC},
        {0x422, "STM32F302xB/C/F303xB/C/F358", 256 * 1024, 2048, 4, 0x1FFFF7CC, 0x1FFFF7AC},
        {0x435, "STM32L43x/44x", 256 * 1024, 2048, 8, 0x1FFF75E0, 0x1FFF7590},
        {0x460, "STM32G07x/08x", 128 * 1024, 2048, 8, 0x1FFF75E0, 0x1FFF7590},
        {0x450, "STM32H74x/75x", 2048 * 1024, 128 * 1024, 32, 0x1FF1E880, 0x1FF1E800},
        {0x484, "STM32H56x/57x", 2048 * 1024, 8 * 1024, 16, 0x08FFF80C, 0x08FFF800},
        {0x482, "STM32U575/585", 2048 * 1024, 8 * 1024, 16, 0x0BFA07A0, 0x0BFA0700},
        {0x449, "STM32F74x/75x", 1024 * 1024, 32 * 1024, 8, 0x1FF0F442, 0x1FF0F420},
        {0x417, "STM32L05x/06x", 64 * 1024, 128, 8, 0x1FF8007C, 0x1FF80050},
        {0x437, "STM32L1 cat. 5/cat. 6", 512 * 1024, 256, 8, 0x1FF800CC, 0x1FF800D0},
        {0x497, "STM32WLE5/WL55", 256 * 1024, 2048, 8, 0x1FFF75E0, 0x1FFF7590},
        {0x453, "STM32C031", 32 * 1024, 2048, 8, 0x1FFF75A0, 0x1FFF7550},
        // Write units follow the bootloader's alignment where it is coarser than the flash's.
        {0x472, "STM32L55x/56x", 512 * 1024, 2048, 16, 0x0BFA05E0, 0x0BFA0590},
        {0x495, "STM32WB30/35/50/55", 1024 * 1024, 4096, 8, 0x1FFF75E0, 0x1FFF7590},
        {0x494, "STM32WB1x", 320 * 1024, 2048, 8, 0x1FFF75E0, 0x1FFF7590},
        {0x44D, "STM32C091/092", 256 * 1024, 2048, 8, 0x1FFF75A0, 0x1FFF7550},
    };
    for (const auto& c : cases) {
        const CDeviceInfo* pDevice = FindDevice(c.wProductId);
        ASSERT_NE(pDevice, nullptr) << std::hex << c.wProductId;
        EXPECT_STREQ(pDevice->pszName, c.pszName);
        EXPECT_EQ(pDevice->nFlashBase, 0x08000000u) << c.pszName;
        EXPECT_EQ(pDevice->nFlashSizeMax, c.nFlashSizeMax) << c.pszName;
        EXPECT_EQ(pDevice->runs[0].nSize, c.nFirstPage) << c.pszName;
        EXPECT_EQ(pDevice->WriteUnit(), c.nWriteUnit) << c.pszName;
        EXPECT_EQ(pDevice->nFlashSizeAddress, c.nFlashSizeAddress) << c.pszName;
        EXPECT_EQ(pDevice->nUniqueIdAddress, c.nUniqueIdAddress) << c.pszName;
    }
}

TEST(DeviceTable, AnUnknownProductIdFindsNothing)
{
    for (uint16_t wProductId : {0x000, 0x001, 0x409, 0x496, 0x4FF, 0xFFFF})
        EXPECT_EQ(FindDevice(wProductId), nullptr) << std::hex << wProductId;
}

TEST(DeviceTable, EveryRowIsWhole)
{
    std::set<uint16_t> seen;
    for (const CDeviceInfo& device : AllDevices()) {
        SCOPED_TRACE(device.pszName);
        EXPECT_TRUE(seen.insert(device.wProductId).second) << "twice: " << std::hex << device.wProductId;
        EXPECT_NE(device.pszSource, nullptr);
        EXPECT_NE(device.nFlashSizeAddress, 0u);
        EXPECT_NE(device.nUniqueIdAddress, 0u);
        const unsigned nUnit = device.nProgramUnit;
        EXPECT_TRUE(nUnit == 1 || nUnit == 2 || nUnit == 4 || nUnit == 8 || nUnit == 16 || nUnit == 32);
        EXPECT_EQ(device.WriteUnit() % 4, 0u);

        // The last run fills the bank, and its pages can be erased.
        size_t nRuns = 0;
        while (nRuns < 3 && device.runs[nRuns].nSize)
            ++nRuns;
        ASSERT_GT(nRuns, 0u);
        EXPECT_EQ(device.runs[nRuns - 1].nCount, 0u);
        for (size_t i = 0; i < nRuns; ++i)
            EXPECT_GT(device.runs[i].nEraseMaxMs, 0u);

        // At the line's largest size the pages tile the flash, each erase code once.
        CFlashLayout layout(device, device.nFlashSizeMax);
        uint64_t nTotal = 0;
        std::set<uint16_t> codes;
        for (const CFlashSector& sector : layout.Sectors()) {
            nTotal += sector.nSize;
            EXPECT_TRUE(codes.insert(sector.wEraseCode).second) << sector.wEraseCode;
            EXPECT_EQ(sector.nAddress % device.WriteUnit(), 0u);
        }
        EXPECT_EQ(nTotal, device.nFlashSizeMax);
        EXPECT_TRUE(layout.Fits(device.nFlashBase, device.nFlashSizeMax));
        // Extended Erase's codes 0xFFFx are the mass and bank erases.
        EXPECT_LT(*codes.rbegin(), 0xFFF0);
    }
}

TEST(DeviceTable, FlashSizeRegisterIsTakenOnlyWhenItFitsTheLine)
{
    const CDeviceInfo& f1 = *FindDevice(0x410);
    const CDeviceInfo& l1 = *FindDevice(0x436);
    const struct
    {
        const CDeviceInfo& device;
        uint16_t wKiB;
        uint32_t nExpected;
    } cases[] = {
        {f1, 64, 64 * 1024},
        {f1, 128, 128 * 1024},
        {f1, 129, 0},       // larger than the line's largest part
        {f1, 0, 0},
        {f1, 0xFFFF, 0},    // an erased or unreadable register
        {l1, 0, 256 * 1024},  // 0x436 codes its two sizes as 0 and 1
        {l1, 1, 384 * 1024},
        {l1, 384, 384 * 1024},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashSizeFromRegister(c.device, c.wKiB), c.nExpected) << c.device.pszName << " " << c.wKiB;
}
}
