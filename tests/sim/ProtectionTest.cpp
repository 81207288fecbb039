// The simulated chip's option bytes: what Read Memory shows, write
// protection the way the application note has it (ACK, and no effect),
// the resets after 0x63, 0x73 and option writes, the G0 boot selection.
#include "ChipHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t FLASH = 0x08000000;
const Bytes ACK{BL_ACK};
const Bytes NACK{BL_NACK};

Bytes Sectors(const Bytes& codes)
{
    return DataBlock(codes);
}

const struct CFamilyCase
{
    const char* pszFamily;
    uint32_t nAddress;
    uint32_t nSize;
    uint32_t nRdpOffset;
    uint8_t nRdpLevel0;
    uint8_t nUnit;              // a unit to protect
    uint32_t nProtectedPage;    // the first page it covers
    uint32_t nPageSize;
    uint32_t nFreePage;         // a page it does not cover
} g_families[] = {
    {"f1", 0x1FFFF800, 16, 0, 0xA5, 1, 4, 1024, 0},        // a WRP bit: 4 pages of 1 KiB
    {"f4", 0x1FFFC000, 16, 1, 0xAA, 1, 1, 16 * 1024, 0},   // a sector
    {"g0", 0x1FFF7800, 0x78, 0, 0xAA, 3, 3, 2048, 0},      // a page
    {"l4", 0x1FFF7800, 0x28, 0, 0xAA, 3, 3, 2048, 0},      // a page
};

class CProtection : public testing::TestWithParam<CFamilyCase>
{
};

TEST_P(CProtection, ReadMemoryShowsTheFactoryArea)
{
    const CFamilyCase& c = GetParam();
    CChipHarness chip(Family(c.pszFamily));
    chip.Sync();
    const Bytes answer = chip.Read(c.nAddress, c.nSize);
    ASSERT_EQ(answer.size(), 3 + c.nSize);
    EXPECT_EQ(answer[3 + c.nRdpOffset], c.nRdpLevel0);
    EXPECT_TRUE(chip.Chip().WriteProtectedUnits().empty());
}

// A protected page takes neither erase nor write, and both are acknowledged.
TEST_P(CProtection, ProtectedPagesAckAndKeepTheirBytes)
{
    const CFamilyCase& c = GetParam();
    CChipHarness chip(Family(c.pszFamily));
    chip.Sync();
    const uint32_t nProtected = c.nProtectedPage * c.nPageSize, nFree = c.nFreePage * c.nPageSize;
    EXPECT_EQ(chip.Write(FLASH + nProtected, {1, 2, 3, 4, 5, 6, 7, 8}), Bytes(3, BL_ACK));
    EXPECT_EQ(chip.Send(Concat({Command(BL_WRITE_PROTECT), Sectors({c.nUnit})})), Bytes(2, BL_ACK));
    EXPECT_EQ(chip.BusyNanos("reset"), 30000000) << "0x63 ends in a reset";
    EXPECT_EQ(chip.Send(Command(BL_GET_ID)), Bytes{}) << "not synchronised after the reset";
    chip.Sync();
    EXPECT_EQ(chip.Chip().WriteProtectedUnits(), std::vector<uint32_t>{c.nUnit});

    const Bytes erase = chip.Chip().Config().pFamily->nEraseCommand == BL_ERASE
                            ? Concat({Command(BL_ERASE), WithChecksum({0x01, uint8_t(c.nProtectedPage), uint8_t(c.nFreePage)})})
                            : Concat({Command(BL_EXTENDED_ERASE),
                                      WithChecksum({0x00, 0x01, 0x00, uint8_t(c.nProtectedPage), 0x00, uint8_t(c.nFreePage)})});
    EXPECT_EQ(chip.Send(erase), Bytes(2, BL_ACK));
    EXPECT_EQ(chip.Flash(nProtected, 4), (Bytes{1, 2, 3, 4})) << "kept through the erase";
    EXPECT_EQ(chip.Write(FLASH + nProtected + 8, {9, 9, 9, 9, 9, 9, 9, 9}), Bytes(3, BL_ACK));
    EXPECT_EQ(chip.Flash(nProtected + 8, 4), Bytes(4, 0xFF)) << "the write took nothing";
    EXPECT_EQ(chip.Write(FLASH + nFree, {5, 6, 7, 8, 5, 6, 7, 8}), Bytes(3, BL_ACK));
    EXPECT_EQ(chip.Flash(nFree, 4), (Bytes{5, 6, 7, 8})) << "an unprotected page is written";

    EXPECT_EQ(chip.Send(Concat({Command(BL_EXTENDED_ERASE == chip.Chip().Config().pFamily->nEraseCommand
                                            ? BL_EXTENDED_ERASE : BL_ERASE),
                                chip.Chip().Config().pFamily->nEraseCommand == BL_ERASE ? Bytes{0xFF, 0x00}
                                                                                         : Bytes{0xFF, 0xFF, 0x00}})),
              Bytes(2, BL_ACK));
    EXPECT_EQ(chip.Flash(nProtected, 4), (Bytes{1, 2, 3, 4})) << "kept through a mass erase";
    EXPECT_EQ(chip.Flash(nFree, 4), Bytes(4, 0xFF));

    EXPECT_EQ(chip.Send(Command(BL_WRITE_UNPROTECT)), Bytes(2, BL_ACK));
    EXPECT_EQ(chip.BusyNanos("reset"), 30000000) << "0x73 ends in a reset";
    chip.Sync();
    EXPECT_TRUE(chip.Chip().WriteProtectedUnits().empty());
    EXPECT_EQ(chip.Read(c.nAddress, c.nSize)[3 + c.nRdpOffset], c.nRdpLevel0);
}

TEST_P(CProtection, WriteProtectReplacesTheSetAndRefusesUnknownSectors)
{
    const CFamilyCase& c = GetParam();
    CChipHarness chip(Family(c.pszFamily));
    chip.Sync();
    chip.Send(Concat({Command(BL_WRITE_PROTECT), Sectors({0, 1})}));
    chip.Sync();
    chip.Send(Concat({Command(BL_WRITE_PROTECT), Sectors({2})}));
    chip.Sync();
    EXPECT_EQ(chip.Chip().WriteProtectedUnits(), std::vector<uint32_t>{2});
    EXPECT_EQ(chip.Send(Concat({Command(BL_WRITE_PROTECT), Sectors({200})})), Concat({ACK, NACK}));
}

INSTANTIATE_TEST_SUITE_P(Families, CProtection, testing::ValuesIn(g_families),
                         [](const testing::TestParamInfo<CFamilyCase>& info) { return std::string(info.param.pszFamily); });

// H7: the WPSN bits of each bank in a register of its own, bank 2's
// outside the option area Write Memory rewrites.
TEST(H7Protection, EachBanksSectorsShowInItsOwnRegister)
{
    CChipHarness chip(Family("h7"));
    chip.Sync();
    EXPECT_EQ(chip.Read(0x5200201C, 0x20)[3 + 0x1C], 0xFF);
    EXPECT_EQ(chip.Read(0x52002138, 4)[3], 0xFF);
    EXPECT_EQ(chip.Send(Concat({Command(BL_WRITE_PROTECT), Sectors({1, 9})})), Bytes(2, BL_ACK));
    chip.Sync();
    EXPECT_EQ(chip.Chip().WriteProtectedUnits(), (std::vector<uint32_t>{1, 9}));
    EXPECT_EQ(chip.Read(0x5200201C, 0x20)[3 + 0x1C], 0xFD);
    EXPECT_EQ(chip.Read(0x52002138, 4)[3], 0xFD);
    EXPECT_EQ(chip.Send(Concat({Command(BL_WRITE_PROTECT), Sectors({16})})), Concat({ACK, NACK}));
    EXPECT_EQ(chip.Send(Concat({Command(BL_WRITE), Address(0x52002138)})), Concat({ACK, NACK}))
        << "not an area Write Memory rewrites";
}

// G0: the factory nBOOT_SEL takes BOOT0 from nBOOT0, so the pin is not
// heard; an empty flash still starts the bootloader.
TEST(BootSelection, AProgrammedG0IgnoresBoot0UntilNBootSelIsCleared)
{
    CChipHarness chip(Family("g0"));
    chip.Chip().ReleaseReset(true);
    EXPECT_EQ(chip.Sync(), ACK) << "an empty flash starts the bootloader";
    chip.Write(FLASH, {0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x00, 0x08});
    chip.Chip().ReleaseReset(true);
    EXPECT_TRUE(chip.Chip().HasLeftBootloader()) << "BOOT0 high, but nBOOT_SEL set: the program starts";
    chip.Chip().ReleaseReset(false);
    EXPECT_TRUE(chip.Chip().HasLeftBootloader());

    chip.Chip().Options().SetBootFromPin(true);
    chip.Chip().ReleaseReset(true);
    EXPECT_EQ(chip.Sync(), ACK) << "the pin is heard";
    chip.Chip().ReleaseReset(false);
    EXPECT_TRUE(chip.Chip().HasLeftBootloader());
}

// The whole area written back with nBOOT_SEL cleared: ACK, reset, read back equal.
TEST(BootSelection, AnOptionWriteResetsAndTakesTheNewArea)
{
    CChipHarness chip(Family("g0"));
    chip.Chip().ReleaseReset(true);
    chip.Sync();
    const auto ReadArea = [&chip] {
        const Bytes answer = chip.Read(0x1FFF7800, 0x78);
        return Bytes(answer.begin() + 3, answer.end());
    };
    Bytes area = ReadArea();
    ASSERT_EQ(area.size(), 0x78u);
    EXPECT_EQ(area[3], 0xFF);
    area[3] = 0xFE;     // nBOOT_SEL clear
    area[7] = 0x01;
    EXPECT_EQ(chip.Write(0x1FFF7800, area), Bytes(3, BL_ACK));
    EXPECT_EQ(chip.BusyNanos("reset"), 30000000);
    EXPECT_EQ(chip.Chip().Stats().nOptionWrites, 1u);
    EXPECT_EQ(chip.Sync(), ACK) << "the flash is empty: back in the bootloader";
    EXPECT_EQ(ReadArea(), area);
}

TEST(BootSelection, ReadoutProtectionShowsInTheRdpByte)
{
    CChipHarness chip(Family("f4", true));
    EXPECT_TRUE(chip.Chip().Options().ReadProtected());
    chip.Sync();
    chip.Send(Command(BL_READOUT_UNPROTECT));
    EXPECT_FALSE(chip.Chip().Options().ReadProtected());
    chip.Sync();
    EXPECT_EQ(chip.Read(0x1FFFC000, 16)[3 + 1], 0xAA);
}

// A unit that cannot take another polynomial or initial value ignores them
// and still acknowledges each (AN3155, Get Checksum).
TEST(Checksum, AFixedCrcUnitIgnoresThePolynomialAndTheInitialValue)
{
    auto Word = [](uint32_t n) { return WithChecksum({uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}); };
    const struct
    {
        bool bFixed;
        uint32_t nPolynomial;
        uint32_t nInitial;
        Bytes crc;
    } cases[] = {
        {false, 0x04C11DB7, 0xFFFFFFFF, {0xDF, 0x8A, 0x8A, 0x2B}},
        {true, 0x04C11DB7, 0xFFFFFFFF, {0xDF, 0x8A, 0x8A, 0x2B}},
        {true, 0x1EDC6F41, 0x00000000, {0xDF, 0x8A, 0x8A, 0x2B}},
    };
    for (const auto& c : cases) {
        CChipConfig config = Family("g0");
        config.bCrcFixed = c.bFixed;
        CChipHarness chip(config);
        chip.Sync();
        chip.Write(FLASH, {0x78, 0x56, 0x34, 0x12});
        const Bytes answer =
            chip.Send(Concat({Command(BL_GET_CHECKSUM), Word(FLASH), Word(1), Word(c.nPolynomial), Word(c.nInitial)}));
        EXPECT_EQ(answer, Concat({Bytes(6, BL_ACK), c.crc, {uint8_t(c.crc[0] ^ c.crc[1] ^ c.crc[2] ^ c.crc[3])}}))
            << std::hex << c.nPolynomial;
    }
    CChipHarness programmable(Family("g0"));
    programmable.Sync();
    programmable.Write(FLASH, {0x78, 0x56, 0x34, 0x12});
    const Bytes other = programmable.Send(
        Concat({Command(BL_GET_CHECKSUM), Word(FLASH), Word(1), Word(0x1EDC6F41), Word(0)}));
    EXPECT_NE(Bytes(other.begin() + 6, other.begin() + 10), (Bytes{0xDF, 0x8A, 0x8A, 0x2B})) << "its own polynomial counts";
}
}
