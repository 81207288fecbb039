#include "chip/DeviceTable.h"
#include "chip/FlashLayout.h"
#include "chip/OptionBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using CBytes = std::vector<uint8_t>;

// The area as a fresh chip holds it: unprotected, nothing write-protected;
// G0/C0 with the factory FLASH_OPTR 0xFFFFFEAA and erased WRP areas (start > end).
CBytes FactoryBytes(const COptionLayout& layout)
{
    CBytes bytes(layout.nSize, 0xFF);
    if (layout.eComplement == EComplement::NextByte) {
        bytes[0] = layout.nRdpLevel0;
        bytes[1] = static_cast<uint8_t>(~layout.nRdpLevel0);
    }
    if (layout.eComplement == EComplement::None)
        bytes[layout.nRdpOffset] = layout.nRdpLevel0;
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
        put(0x70, 0x00000000);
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
        EXPECT_LE(nLast, layout.eWrp == EWrpKind::Bits ? layout.nWrpFields - 1u : 0x7Fu) << nPages << " pages";
        if (layout.eWrp == EWrpKind::Bits) {
            EXPECT_EQ(ProtectionUnitOfPage(layout, 0xFFFF), layout.nWrpFields - 1u);
        }
        const COptionBytes fresh(layout, FactoryBytes(layout));
        EXPECT_EQ(fresh.RdpLevel(), 0);
        EXPECT_TRUE(fresh.ProtectedUnits().empty());
        EXPECT_FALSE(fresh.BootLocked());
    }
}

TEST(OptionLayout, LinesWithoutARowHaveNoOptionBytes)
{
    EXPECT_EQ(FindDevice(0x450)->OptionBytes(), nullptr);    // H7: not in the table yet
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
        {0x460, {0, 5, 63}, {0, 5, 63}},        // G0: a page a unit
    };
    for (const auto& c : cases) {
        const COptionLayout* pLayout = FindOptionLayout(c.wProductId);
        ASSERT_NE(pLayout, nullptr);
        EXPECT_EQ(ProtectionUnitsOfPages(*pLayout, c.pages), c.units) << std::hex << c.wProductId;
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
        {"g0 area a 2..4, area b 10..10", 0x460,
         {{0x18, 2}, {0x1A, 4}, {0x1C, 0xFD}, {0x1E, 0xFB}, {0x20, 10}, {0x22, 10}, {0x24, 0xF5}, {0x26, 0xF5}},
         0, {2, 3, 4, 10}, false, false},
        {"g0 nBOOT_SEL clear", 0x460, {{3, 0xFE}, {7, 0x01}}, 0, {}, true, false},
        {"g0 nBOOT_SEL and nBOOT1 clear", 0x460, {{3, 0xFC}, {7, 0x03}}, 0, {}, false, false},
        {"g0 boot lock", 0x460, {{0x72, 0x01}, {0x76, 0xFE}}, 0, {}, false, true},
        {"c0 level 1", 0x453, {{0, 0xBB}, {4, 0x44}}, 1, {}, false, false},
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
        {"f4 sector protection", 0x413, {{8, 0xFE}}, ""},
        {"f1 rdp to level 1", 0x410, {{0, 0x00}, {1, 0xFF}}, "RDP는 바꾸지 않습니다!"},
        {"f1 wrp without complement", 0x410, {{8, 0xFE}}, "옵션 바이트 보수가 맞지 않습니다!"},
        {"f1 wrp with complement", 0x410, {{8, 0xFE}, {9, 0x01}}, ""},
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
        {0x410, {31}, true},
        {0x460, {0, 1, 2, 7}, true},    // G0: two areas
        {0x460, {0, 2, 4}, false},
        {0x467, {127}, true},
        {0x467, {128}, false},          // bank 2's pages: not in bank 1's areas
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanProtect(*FindOptionLayout(c.wProductId), c.units), c.bHeld) << std::hex << c.wProductId;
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
