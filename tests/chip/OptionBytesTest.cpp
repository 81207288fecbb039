#include "chip/DeviceTable.h"
#include "chip/FlashLayout.h"
#include "chip/OptionBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
using CBytes = std::vector<uint8_t>;

// The area as a fresh chip holds it: unprotected, nothing write-protected;
// G0/C0 with the factory FLASH_OPTR 0xFFFFFEAA and erased WRP areas (start > end).
CBytes FactoryBytes(const COptionLayout& layout)
{
    CBytes bytes(layout.HeldSize(), 0xFF);
    if (layout.eComplement == EComplement::NextByte) {
        bytes[0] = layout.nRdpLevel0;
        bytes[1] = static_cast<uint8_t>(~layout.nRdpLevel0);
    }
    if (layout.eComplement == EComplement::None) {
        bytes[layout.nRdpOffset] = layout.nRdpLevel0;
        // Registers of areas (L5/U5): start 0xFF, end 0x00, none protected.
        if (layout.eWrp == EWrpKind::Areas)
            for (const uint8_t* pOffsets : {layout.wrpOffsets, layout.wrpBank2Offsets})
                for (uint32_t nArea = 0; nArea < layout.nWrpFields; ++nArea)
                    for (int i = 0; i < 4; ++i)
                        bytes[pOffsets[nArea] + i] = i == 0 ? 0xFF : 0x00;
    }
    // L0/L1: each 16-bit value 0 under its complement, RDP 0xAA (the word 0xFF5500AA).
    if (layout.eComplement == EComplement::NextHalf) {
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            bytes[i] = bytes[i + 1] = 0x00;
            bytes[i + 2] = bytes[i + 3] = 0xFF;
        }
        bytes[0] = 0xAA;
        bytes[2] = 0x55;
    }
    if (layout.eComplement == EComplement::NextWord) {
        const auto put = [&](uint32_t nOffset, uint32_t nValue) {
            for (int i = 0; i < 4; ++i) {
                bytes[nOffset + i] = static_cast<uint8_t>(nValue >> (8 * i));
                bytes[nOffset + 4 + i] = static_cast<uint8_t>(~nValue >> (8 * i));
            }
        };
        put(0, 0xFFFFFEAA);
        put(layout.wrpOffsets[0], 0x000000FF);
        put(layout.wrpOffsets[1], 0x000000FF);
        if (layout.HasBank2()) {
            put(layout.wrpBank2Offsets[0], 0x000000FF);
            put(layout.wrpBank2Offsets[1], 0x000000FF);
        }
        if (layout.nBootLockOffset != NO_FIELD)
            put(layout.nBootLockOffset, 0x00000000);
    }
    return bytes;
}

TEST(OptionLayout, EveryRowFitsItsLineAndOneReadMemory)
{
    for (const COptionRow& row : AllOptionRows()) {
        const COptionLayout& layout = row.layout;
        SCOPED_TRACE(layout.pszLine);
        const CDeviceInfo* pDevice = FindDevice(row.wProductId);
        ASSERT_NE(pDevice, nullptr);
        EXPECT_EQ(pDevice->OptionBytes(), &layout);
        EXPECT_LE(layout.nSize, 256u);
        EXPECT_LT(layout.nRdpOffset, layout.nSize);
        const uint32_t nFields = layout.eWrp == EWrpKind::Bits ? (layout.nWrpFields + 7u) / 8u : layout.nWrpFields;
        for (uint32_t nField = 0; nField < nFields; ++nField)
            EXPECT_LT(layout.wrpOffsets[nField] + (layout.eWrp == EWrpKind::Areas ? 4u : 1u), layout.nSize + 1);
        // Every page of bank 1 of the line's largest part has a unit the fields can hold.
        const CFlashLayout flash(*pDevice, pDevice->nFlashSizeMax);
        uint32_t nPages = 0;
        for (const CFlashSector& sector : flash.Sectors())
            nPages += sector.nBank == 1;
        const uint32_t nLast = ProtectionUnitOfPage(layout, nPages - 1);
        EXPECT_LE(nLast, layout.eWrp == EWrpKind::Bits ? layout.nWrpFields - 1u : layout.nAreaMask) << nPages << " pages";
        if (layout.eWrp == EWrpKind::Bits) {
            EXPECT_EQ(ProtectionUnitOfPage(layout, 0xFFFF), layout.nWrpFields - 1u);
        }
        if (layout.HasBank2()) {
            EXPECT_LE(layout.nBank2Size, 256u);
            for (uint32_t nField = 0; nField < nFields; ++nField)
                EXPECT_LT(layout.wrpBank2Offsets[nField] + (layout.eWrp == EWrpKind::Areas ? 4u : 1u),
                          layout.HeldSize() + 1);
            // Bank 2's first page is the unit the row says: on lines of areas its erase code.
            const auto first = std::find_if(flash.Sectors().begin(), flash.Sectors().end(),
                                            [](const CFlashSector& sector) { return sector.nBank == 2; });
            ASSERT_NE(first, flash.Sectors().end());
            const size_t nFirst = static_cast<size_t>(first - flash.Sectors().begin());
            EXPECT_EQ(ProtectionUnitsOfSectors(layout, flash, {nFirst}), std::vector<uint32_t>{layout.nBank2FirstUnit});
            if (layout.eWrp == EWrpKind::Areas) {
                EXPECT_EQ(first->wEraseCode, layout.nBank2FirstUnit);
            }
        }
        const COptionBytes fresh(layout, FactoryBytes(layout));
        EXPECT_EQ(fresh.RdpLevel(), 0);
        EXPECT_TRUE(fresh.ProtectedUnits().empty());
        EXPECT_FALSE(fresh.BootLocked());
    }
}

TEST(OptionLayout, LinesWithoutARowHaveNoOptionBytes)
{
    EXPECT_EQ(FindDevice(0x484)->OptionBytes(), nullptr);    // H5: not in the table yet
    EXPECT_EQ(FindDevice(0x494)->OptionBytes(), nullptr);    // WB10/15: its area not known
    EXPECT_NE(FindDevice(0x410)->OptionBytes(), nullptr);
}

TEST(OptionLayout, PagesMapToTheirUnits)
{
    const struct
    {
        uint16_t wProductId;
        std::vector<uint32_t> pages;
        std::vector<uint32_t> units;
    } cases[] = {
        {0x410, {0, 1, 2, 3}, {0}},             // F1 medium density: 4 pages of 1 KiB a bit
        {0x410, {3, 4}, {0, 1}},
        {0x410, {127}, {31}},
        {0x414, {0, 1, 2}, {0, 1}},             // high density: 2 pages of 2 KiB
        {0x414, {61, 62, 200, 255}, {30, 31}},  // bit 31: every page from 62 on
        {0x413, {0, 4, 11}, {0, 4, 11}},        // F4: a sector a bit
        {0x463, {12, 13, 14, 15}, {12, 13, 14}},// F413: bit 14 covers sectors 14 and 15
        {0x460, {0, 5, 63}, {0, 5, 63}},        // G0: a page a unit
        {0x442, {0, 1, 2}, {0, 1}},             // F09x: sectors of 2 pages of 2 KiB
        {0x442, {61, 62, 127}, {30, 31}},       // bit 31: the last 132 KiB, pages 62-127
        {0x417, {0, 31, 32, 511}, {0, 1, 15}},  // L0: 32 pages of 128 bytes a sector
        {0x437, {0, 15, 16, 2047}, {0, 1, 127}},// L1: 16 pages of 256 bytes
        {0x480, {0, 3, 4, 127}, {0, 1, 31}},    // H7A3: groups of four 8 KiB sectors
    };
    for (const auto& c : cases) {
        const COptionLayout* pLayout = FindOptionLayout(c.wProductId);
        ASSERT_NE(pLayout, nullptr);
        EXPECT_EQ(ProtectionUnitsOfPages(*pLayout, c.pages), c.units) << std::hex << c.wProductId;
    }
}

// An image's pages, bank 1 then bank 2: each bank's pages counted from its
// own start, bank 2's from the row's first unit.
TEST(OptionLayout, SectorsOfBothBanksMapToTheirUnits)
{
    const struct
    {
        uint16_t wProductId;
        uint32_t nFlashSize;
        uint32_t nAddress;
        uint32_t nLength;
        std::vector<uint32_t> units;
    } cases[] = {
        {0x419, 2 << 20, 0x080E0000, 0x28000, {11, 12, 13}},  // F42x: the last sector of bank 1, bank 2's first two
        {0x419, 1 << 20, 0x080E0000, 0x20000, {11}},          // a 1 MiB part: one bank
        {0x450, 2 << 20, 0x08100000, 0x40000, {8, 9}},        // H74x: bank 2's sectors
        {0x469, 512 << 10, 0x0803F800, 0x1000, {127, 256}},   // G47x: areas of each bank
        {0x467, 512 << 10, 0x08040000, 0x800, {256}},         // G0B1
        {0x415, 512 << 10, 0x08040000, 0x800, {256}},         // L47x of 512 KiB: bank 2 from its half
        {0x415, 1 << 20, 0x08080800, 0x800, {257}},
        {0x430, 1 << 20, 0x08080000, 0x800, {31}},            // F1 XL: bank 2 under WRP bit 31
        {0x451, 2 << 20, 0x08000000, 0x10000, {0, 1}},        // F76x: 32 KiB sectors
    };
    for (const auto& c : cases) {
        const COptionLayout* pLayout = FindOptionLayout(c.wProductId);
        ASSERT_NE(pLayout, nullptr);
        const CFlashLayout flash(*FindDevice(c.wProductId), c.nFlashSize);
        EXPECT_EQ(ProtectionUnitsOfSectors(*pLayout, flash, flash.Covering(c.nAddress, c.nLength)), c.units)
            << std::hex << c.wProductId << " at " << c.nAddress;
    }
}

TEST(OptionBytes, ReadsTheLevelTheUnitsAndTheBootSelection)
{
    const struct
    {
        const char* pszName;
        uint16_t wProductId;
        std::vector<std::pair<uint32_t, uint8_t>> changes;   // offset, byte
        int nRdp;
        std::vector<uint32_t> units;
        bool bFromPin;
        bool bLocked;
    } cases[] = {
        {"f1 fresh", 0x410, {}, 0, {}, true, false},
        {"f1 rdp other", 0x410, {{0, 0x00}, {1, 0xFF}}, 1, {}, true, false},
        {"f1 cc is only level 1", 0x410, {{0, 0xCC}, {1, 0x33}}, 1, {}, true, false},
        {"f1 wrp0 bits 0 and 2, wrp3 bit 7", 0x410, {{8, 0xFA}, {9, 0x05}, {14, 0x7F}, {15, 0x80}}, 0, {0, 2, 31}, true, false},
        {"f4 level 2", 0x413, {{1, 0xCC}}, 2, {}, true, false},
        {"f4 sectors 1 and 11", 0x413, {{8, 0xFD}, {9, 0xF7}}, 0, {1, 11}, true, false},
        {"f4 bits above 11 are not sectors", 0x413, {{9, 0x0F}}, 0, {}, true, false},
        {"f413 sectors 12 and 14-15", 0x463, {{9, 0xAF}}, 0, {12, 14}, true, false},
        {"f413 bit 15 is SPRMOD, not a sector", 0x463, {{9, 0x7F}}, 0, {}, true, false},
        {"g0 area a 2..4, area b 10..10", 0x460,
         {{0x18, 2}, {0x1A, 4}, {0x1C, 0xFD}, {0x1E, 0xFB}, {0x20, 10}, {0x22, 10}, {0x24, 0xF5}, {0x26, 0xF5}},
         0, {2, 3, 4, 10}, false, false},
        {"g0 nBOOT_SEL clear", 0x460, {{3, 0xFE}, {7, 0x01}}, 0, {}, true, false},
        {"g0 nBOOT_SEL and nBOOT1 clear", 0x460, {{3, 0xFC}, {7, 0x03}}, 0, {}, false, false},
        {"g0 boot lock", 0x460, {{0x72, 0x01}, {0x76, 0xFE}}, 0, {}, false, true},
        {"c0 level 1", 0x453, {{0, 0xBB}, {4, 0x44}}, 1, {}, false, false},
        {"c0 boot lock (RM0490 FLASH_SECR bit 16)", 0x453, {{0x72, 0x01}, {0x76, 0xFE}}, 0, {}, false, true},
        {"f42x bank 2: sectors 12 and 23", 0x419, {{24, 0xFE}, {25, 0xF7}}, 0, {12, 23}, true, false},
        {"f42x both banks", 0x419, {{8, 0x7F}, {24, 0xFD}}, 0, {7, 13}, true, false},
        {"f76x sector 11", 0x451, {{9, 0xF7}}, 0, {11}, true, false},
        {"h74x level 1, sector 0 and bank 2's first", 0x450, {{1, 0xBB}, {0x1C, 0xFE}, {0x20, 0xFE}}, 1, {0, 8}, true, false},
        {"g47x bank 2 area 1..2", 0x469, {{0x30 + 0x18, 1}, {0x30 + 0x1A, 2}, {0x30 + 0x1C, 0xFE}, {0x30 + 0x1E, 0xFD}},
         0, {257, 258}, true, false},
        {"g4 boot lock", 0x468, {{0x2A, 0x01}, {0x2E, 0xFE}}, 0, {}, true, true},
        {"g4 nSWBOOT0 clear: BOOT0 from nBOOT0", 0x469, {{3, 0xFB}, {7, 0x04}}, 0, {}, false, false},
        {"g4 nBOOT1 clear", 0x479, {{2, 0x7F}, {6, 0x80}}, 0, {}, false, false},
        {"l45x area of 8-bit offsets", 0x462, {{0x18, 200}, {0x1A, 201}, {0x1C, 0x37}, {0x1E, 0x36}}, 0, {200, 201}, true, false},
        {"g0b1 bank 2 area b", 0x467, {{0x50, 3}, {0x52, 3}, {0x54, 0xFC}, {0x56, 0xFC}}, 0, {259}, false, false},
        {"f09x BOOT_SEL clear: BOOT0 from nBOOT0", 0x442, {{2, 0x7F}, {3, 0x80}}, 0, {}, false, false},
        {"f04x nBOOT1 clear", 0x445, {{2, 0xEF}, {3, 0x10}}, 0, {}, false, false},
        {"f09x bit 31", 0x442, {{14, 0x7F}, {15, 0x80}}, 0, {31}, true, false},
        {"l0 set bits protect: sectors 0 and 17", 0x447, {{0x08, 0x01}, {0x0A, 0xFE}, {0x0C, 0x02}, {0x0E, 0xFD}},
         0, {0, 17}, true, false},
        {"l0 cat. 5 sector 47", 0x447, {{0x11, 0x80}, {0x13, 0x7F}}, 0, {47}, true, false},
        {"l0 level 2", 0x417, {{0, 0xCC}, {2, 0x33}}, 2, {}, true, false},
        {"l0 level 1", 0x457, {{0, 0x00}, {2, 0xFF}}, 1, {}, true, false},
        // L1: WRP words at +0x08..+0x1C, then +0x80 and +0x84 (stm32l1xx.h OB_TypeDef).
        {"l1 cat. 5 sector 127", 0x437, {{0x85, 0x80}, {0x87, 0x7F}}, 0, {127}, true, false},
        {"l1 cat. 5 sector 96", 0x437, {{0x80, 0x01}, {0x82, 0xFE}}, 0, {96}, true, false},
        {"l1 cat. 3 sector 32", 0x427, {{0x10, 0x01}, {0x12, 0xFE}}, 0, {32}, true, false},
        {"l1 cat. 3 sector 63", 0x427, {{0x15, 0x80}, {0x17, 0x7F}}, 0, {63}, true, false},
        {"l1 cat. 4 sectors 64 and 95", 0x436, {{0x18, 0x01}, {0x1A, 0xFE}, {0x1D, 0x80}, {0x1F, 0x7F}}, 0, {64, 95},
         true, false},
        {"wb55 area of 8-bit offsets", 0x495, {{0x18, 200}, {0x1A, 201}, {0x1C, 0x37}, {0x1E, 0x36}}, 0, {200, 201},
         true, false},
        {"wl nSWBOOT0 clear", 0x497, {{3, 0xFB}, {7, 0x04}}, 0, {}, false, false},
        {"l5 bank 2 area 3..4, level 0.5 shown as 1", 0x472, {{0, 0x55}, {0x28, 3}, {0x2A, 4}}, 1, {259, 260}, true,
         false},
        {"u59x area of 8-bit offsets", 0x481, {{0x18, 200}, {0x1A, 200}}, 0, {200}, true, false},
        {"h7a3 level 1, group 0 and bank 2's group 31", 0x480, {{1, 0xBB}, {0x1C, 0xFE}, {0x23, 0x7F}}, 1, {0, 63},
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const COptionLayout& layout = *FindOptionLayout(c.wProductId);
        CBytes bytes = FactoryBytes(layout);
        for (auto [nOffset, nByte] : c.changes)
            bytes[nOffset] = nByte;
        const COptionBytes options(layout, bytes);
        EXPECT_EQ(options.RdpLevel(), c.nRdp);
        EXPECT_EQ(options.ProtectedUnits(), c.units);
        EXPECT_EQ(options.BootFromPin(), c.bFromPin);
        EXPECT_EQ(options.BootLocked(), c.bLocked);
    }
}

TEST(OptionBytes, TheBootSelectionEditChangesItsWordAndComplementOnly)
{
    const COptionLayout& layout = *FindOptionLayout(0x467);
    const COptionBytes before(layout, FactoryBytes(layout));
    COptionBytes after = before;
    after.SetBootFromPin();
    EXPECT_TRUE(after.BootFromPin());
    CBytes expected = before.Bytes();
    expected[3] = 0xFE;     // 0xFEFFFEAA: nBOOT_SEL (bit 24) clear
    expected[7] = 0x01;     // its complement 0x01000155
    EXPECT_EQ(after.Bytes(), expected);
    EXPECT_EQ(RefuseOptionWrite(before, after), "");

    // G4: nSWBOOT0 (bit 26) set again, BOOT0 from the pin.
    const COptionLayout& g4 = *FindOptionLayout(0x469);
    CBytes bytes = FactoryBytes(g4);
    bytes[3] = 0xFB;
    bytes[7] = 0x04;
    const COptionBytes g4Before(g4, bytes);
    COptionBytes g4After = g4Before;
    g4After.SetBootFromPin();
    EXPECT_TRUE(g4After.BootFromPin());
    EXPECT_EQ(g4After.Bytes(), FactoryBytes(g4));
    EXPECT_EQ(RefuseOptionWrite(g4Before, g4After), "");

    // F09x: BOOT_SEL (bit 23) set again and nUSER made its complement.
    const COptionLayout& f09x = *FindOptionLayout(0x442);
    CBytes f0Bytes = FactoryBytes(f09x);
    f0Bytes[2] = 0x7F;
    f0Bytes[3] = 0x80;
    const COptionBytes f0Before(f09x, f0Bytes);
    COptionBytes f0After = f0Before;
    f0After.SetBootFromPin();
    EXPECT_TRUE(f0After.BootFromPin());
    CBytes f0Expected = f0Bytes;
    f0Expected[2] = 0xFF;
    f0Expected[3] = 0x00;
    EXPECT_EQ(f0After.Bytes(), f0Expected);
    EXPECT_EQ(RefuseOptionWrite(f0Before, f0After), "");
}

// No path writes RDP level 2, a boot lock, or a boot selection that leaves
// BOOT0 no way into the bootloader: each edit below is refused with its text.
TEST(OptionBytes, UnsafeWritesAreRefused)
{
    const struct
    {
        const char* pszName;
        uint16_t wProductId;
        std::vector<std::pair<uint32_t, uint8_t>> changes;
        const char* pszRefusal;     // "" for allowed
    } cases[] = {
        {"g0 pin selection", 0x460, {{3, 0xFE}, {7, 0x01}}, ""},
        {"g0 rdp level 2", 0x460, {{3, 0xFE}, {7, 0x01}, {0, 0xCC}, {4, 0x33}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"g0 rdp level 1", 0x460, {{3, 0xFE}, {7, 0x01}, {0, 0xBB}, {4, 0x44}}, "RDP는 바꾸지 않습니다!"},
        {"g0 boot lock", 0x460, {{3, 0xFE}, {7, 0x01}, {0x72, 0x01}, {0x76, 0xFE}}, "부트 잠금은 쓰지 않습니다!"},
        {"g0 factory selection kept", 0x460, {}, "BOOT0로 부트로더에 들어갈 수 없게 됩니다!"},
        {"g0 nBOOT1 clear", 0x460, {{3, 0xFC}, {7, 0x03}}, "BOOT0로 부트로더에 들어갈 수 없게 됩니다!"},
        {"g0 complement broken", 0x460, {{3, 0xFE}}, "옵션 바이트 보수가 맞지 않습니다!"},
        {"c0 rdp level 2", 0x453, {{3, 0xFE}, {7, 0x01}, {0, 0xCC}, {4, 0x33}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"f4 rdp level 2", 0x413, {{1, 0xCC}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"g4 pin selection kept", 0x468, {}, ""},
        {"g4 nSWBOOT0 cleared", 0x468, {{3, 0xFB}, {7, 0x04}}, "BOOT0로 부트로더에 들어갈 수 없게 됩니다!"},
        {"g4 boot lock", 0x469, {{0x2A, 0x01}, {0x2E, 0xFE}}, "부트 잠금은 쓰지 않습니다!"},
        {"g4 rdp level 2", 0x479, {{0, 0xCC}, {4, 0x33}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"f4 sector protection", 0x413, {{8, 0xFE}}, ""},
        {"f1 rdp to level 1", 0x410, {{0, 0x00}, {1, 0xFF}}, "RDP는 바꾸지 않습니다!"},
        {"f1 wrp without complement", 0x410, {{8, 0xFE}}, "옵션 바이트 보수가 맞지 않습니다!"},
        {"f1 wrp with complement", 0x410, {{8, 0xFE}, {9, 0x01}}, ""},
        {"f09x BOOT_SEL cleared", 0x442, {{2, 0x7F}, {3, 0x80}}, "BOOT0로 부트로더에 들어갈 수 없게 됩니다!"},
        {"f09x rdp level 2", 0x442, {{0, 0xCC}, {1, 0x33}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"l0 rdp level 2", 0x417, {{0, 0xCC}, {2, 0x33}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"l0 wrp with complement", 0x417, {{8, 0x01}, {10, 0xFE}}, ""},
        {"l0 wrp without complement", 0x417, {{8, 0x01}}, "옵션 바이트 보수가 맞지 않습니다!"},
        {"l1 rdp level 2", 0x437, {{0, 0xCC}, {2, 0x33}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"l5 rdp level 2", 0x472, {{0, 0xCC}}, "RDP 레벨 2는 쓰지 않습니다!"},
        {"wb rdp level 2", 0x495, {{0, 0xCC}, {4, 0x33}}, "RDP 레벨 2는 쓰지 않습니다!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const COptionLayout& layout = *FindOptionLayout(c.wProductId);
        const COptionBytes before(layout, FactoryBytes(layout));
        CBytes bytes = before.Bytes();
        for (auto [nOffset, nByte] : c.changes)
            bytes[nOffset] = nByte;
        EXPECT_EQ(RefuseOptionWrite(before, COptionBytes(layout, bytes)), c.pszRefusal);
    }
}

TEST(OptionBytes, WriteProtectHoldsUnitsWithinTheFieldsAndAreas)
{
    const struct
    {
        uint16_t wProductId;
        std::vector<uint32_t> units;
        bool bHeld;
    } cases[] = {
        {0x413, {0, 11}, true},
        {0x413, {12}, false},           // F4: 12 sectors
        {0x463, {12, 14}, true},        // F413: 15 bits
        {0x463, {15}, false},
        {0x410, {31}, true},
        {0x460, {0, 1, 2, 7}, true},    // G0: two areas
        {0x460, {0, 2, 4}, false},
        {0x467, {127}, true},
        {0x467, {128}, false},          // bank 2's pages: not in bank 1's areas
        {0x467, {256}, false},          // bank 2's codes do not fit Write Protect's byte
        {0x419, {0, 12, 23}, true},     // F42x: both banks' bits
        {0x419, {24}, false},
        {0x450, {7, 15}, true},         // H74x: 8 sectors a bank
        {0x450, {16}, false},
        {0x462, {0, 255}, true},        // L45x: 8-bit offsets
        {0x435, {128}, false},          // L43x: 7-bit offsets
        {0x469, {0, 2, 4}, false},      // G47x: two areas in bank 1
        {0x442, {31}, true},            // F09x: 32 bits
        {0x442, {32}, false},
        {0x437, {127}, true},           // L1 cat. 5: 128 sectors
        {0x437, {128}, false},
        {0x447, {48}, false},           // L0 cat. 5: 48 sectors
        {0x480, {31, 63}, true},        // H7A3: 32 groups a bank
        {0x480, {64}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanProtect(*FindOptionLayout(c.wProductId), c.units), c.bHeld) << std::hex << c.wProductId;
}

// Lines whose option bytes the tool shows but does not change, or changes
// only through Write Protect and Write Unprotect.
TEST(OptionBytes, EditsAreRefusedWhereTheLineDoesNotAllowThem)
{
    const char* const pszRefused = "옵션 바이트를 바꿀 수 없는 칩입니다!";
    const struct
    {
        uint16_t wProductId;
        const char* pszCommands;    // Write Protect / Unprotect
        const char* pszAreaWrite;   // the boot selection
    } cases[] = {
        {0x413, "", ""},                    // F4
        {0x460, "", ""},                    // G0
        {0x442, "", ""},                    // F09x
        {0x417, "", ""},                    // L0
        {0x495, "", pszRefused},            // WB: the radio core's fields share the area
        {0x497, "", pszRefused},            // WL
        {0x472, pszRefused, pszRefused},    // L5: registers behind TrustZone
        {0x482, pszRefused, pszRefused},    // U5
        {0x480, pszRefused, pszRefused},    // H7A3: Write Protect's codes of a group not known
    };
    for (const auto& c : cases) {
        const COptionLayout& layout = *FindOptionLayout(c.wProductId);
        EXPECT_EQ(RefuseOptionEdit(layout, false), c.pszCommands) << layout.pszLine;
        EXPECT_EQ(RefuseOptionEdit(layout, true), c.pszAreaWrite) << layout.pszLine;
    }
}

TEST(OptionBytes, UnitsAreShownAsRuns)
{
    EXPECT_EQ(UnitsText({}), "");
    EXPECT_EQ(UnitsText({3}), "3");
    EXPECT_EQ(UnitsText({0, 1, 2, 3, 7, 9, 10}), "0-3, 7, 9-10");
    const COptionLayout& layout = *FindOptionLayout(0x413);
    CBytes bytes = FactoryBytes(layout);
    bytes[8] = 0xF0;
    EXPECT_EQ(COptionBytes(layout, bytes).Describe(), "RDP 0, 보호 섹터 0-3");
    EXPECT_EQ(COptionBytes(layout, FactoryBytes(layout)).Describe(), "RDP 0, 보호 섹터 없음");
    const COptionLayout& g0 = *FindOptionLayout(0x460);
    EXPECT_EQ(COptionBytes(g0, FactoryBytes(g0)).Describe(), "RDP 0, 보호 섹터 없음, BOOT0 핀 무시");
}
}
