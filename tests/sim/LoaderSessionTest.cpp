// The host's conversation with the loader (chip/LoaderSession) against the
// simulated chip in-process: the loader loaded and started through the
// bootloader protocol, a rate agreed by steps, the flash programmed, and
// after a reset the bootloader reading back what the loader wrote.
#include "CoreLink.h"
#include "ChipHarness.h"

#include "chip/LoaderSession.h"

#include <gtest/gtest.h>

#include <random>

std::span<const CLoaderImage> WrongKeyLoaders();

namespace
{
constexpr uint32_t FLASH = 0x08000000;
const uint32_t g_rates[] = {3000000, 2000000, 1000000};

uint64_t NoTime()
{
    return 0;
}

struct CStarted
{
    CCoreLink link;
    CBootloaderProtocol protocol{link, NoTime};
    CLoaderSession session{link, NoTime};

    explicit CStarted(const char* pszFamily, bool bProtected = false) : link(Family(pszFamily, bProtected))
    {
        link.Open("sim", 115200);
    }
    bool Launch(const CLoaderImage& image) { return protocol.Sync().Ok() && session.Launch(protocol, image, 115200); }
};

const CLoaderImage& Shipped(const char* pszName)
{
    return *FindLoaderImage(LoaderImages(), pszName);
}

struct CRateCase
{
    const char* pszWhat;
    const char* pszFamily;
    uint32_t nPortMax;
    uint32_t nLandsFor3M;       // where the port really lands when asked for 3M (an adapter's divider); 0: 3M
    uint32_t nAgreed;
};

void PrintTo(const CRateCase& c, std::ostream* pOut)
{
    *pOut << c.pszWhat;
}

class LoaderSessionRate : public testing::TestWithParam<CRateCase>
{
};

TEST_P(LoaderSessionRate, SettlesOnTheFastestStepBothEndsMake)
{
    const CRateCase& c = GetParam();
    CStarted chip(c.pszFamily);
    chip.link.LimitPort(c.nPortMax);
    chip.link.LandPortAt([&c](uint32_t n) { return n == 3000000 && c.nLandsFor3M ? c.nLandsFor3M : n; });
    ASSERT_TRUE(chip.Launch(Shipped(c.pszFamily))) << chip.link.Core().Fault();
    std::optional<uint32_t> agreed = chip.session.AgreeRate(g_rates);
    ASSERT_TRUE(agreed);
    EXPECT_EQ(*agreed, c.nAgreed);
    EXPECT_EQ(chip.session.Baud(), c.nAgreed);
    EXPECT_NEAR(chip.link.Core().LineBaud(), c.nAgreed, c.nAgreed * 0.025);
    EXPECT_TRUE(chip.session.Erase(FLASH).Ok());
}

INSTANTIATE_TEST_SUITE_P(Steps, LoaderSessionRate, testing::Values(
    CRateCase{"f1_takes_3M", "f1", UINT32_MAX, 0, 3000000},
    CRateCase{"f4_takes_3M", "f4", UINT32_MAX, 0, 3000000},
    CRateCase{"l4_takes_3M", "l4", UINT32_MAX, 0, 3000000},
    CRateCase{"l4_port_stops_at_1M", "l4", 1000000, 0, 1000000},
    CRateCase{"g0_takes_3M", "g0", UINT32_MAX, 0, 3000000},
    CRateCase{"port_stops_at_2M", "f4", 2000000, 0, 2000000},
    CRateCase{"port_lands_beside_3M", "f1", UINT32_MAX, 2880000, 2000000},
    CRateCase{"port_at_115200_only", "f1", 115200, 0, 115200}),
    [](const auto& info) { return std::string(info.param.pszWhat); });

std::vector<uint8_t> Pattern(size_t nLen, uint32_t nSeed)
{
    std::mt19937 random(nSeed);
    std::vector<uint8_t> bytes(nLen);
    for (uint8_t& n : bytes)
        n = static_cast<uint8_t>(random());
    return bytes;
}

struct CProgramCase
{
    const char* pszFamily;
    std::vector<uint32_t> units;    // the pages or sectors to erase
    uint32_t nAddress;
    uint32_t nLen;
};

void PrintTo(const CProgramCase& c, std::ostream* pOut)
{
    *pOut << c.pszFamily;
}

class LoaderSessionProgram : public testing::TestWithParam<CProgramCase>
{
};

TEST_P(LoaderSessionProgram, WritesWhatTheBootloaderReadsBack)
{
    const CProgramCase& c = GetParam();
    CStarted chip(c.pszFamily);
    ASSERT_TRUE(chip.Launch(Shipped(c.pszFamily)));
    ASSERT_TRUE(chip.session.AgreeRate(g_rates));
    const std::vector<uint8_t> image = Pattern(c.nLen, c.nLen);
    for (uint32_t nUnit : c.units) {
        chip.link.Chip().FlashCells().Program(nUnit - FLASH, image.data(), 16);     // old data: the erase must take it
        ASSERT_TRUE(chip.session.Erase(nUnit).Ok());
    }
    for (uint32_t nAt = 0; nAt < c.nLen; nAt += LOADER_MAX_BLOCK) {
        uint32_t nLen = std::min<uint32_t>(LOADER_MAX_BLOCK, c.nLen - nAt);
        CLoaderResult result = chip.session.Write(c.nAddress + nAt, std::span(image).subspan(nAt, nLen));
        ASSERT_TRUE(result.Ok()) << int(result.nStatus) << " " << std::hex << result.nFlashStatus;
    }

    // The boot lines reset the chip into its bootloader; the port goes back to the bootloader's rate.
    chip.link.Chip().ExternalReset();
    chip.link.SetBaud(115200);
    ASSERT_TRUE(chip.protocol.Sync().Ok());
    std::vector<uint8_t> readBack(c.nLen);
    for (uint32_t nAt = 0; nAt < c.nLen; nAt += 256)
        ASSERT_TRUE(chip.protocol.ReadMemory(c.nAddress + nAt, readBack.data() + nAt, 256).Ok());
    EXPECT_EQ(readBack, image);
}

// Two WRITEs in flight, the second taken while the first programs, after a
// mass erase; answered in order.
TEST_P(LoaderSessionProgram, TakesTheNextBlockWhileItProgramsAfterAMassErase)
{
    const CProgramCase& c = GetParam();
    CStarted chip(c.pszFamily);
    ASSERT_TRUE(chip.Launch(Shipped(c.pszFamily)));
    ASSERT_TRUE(chip.session.AgreeRate(g_rates));
    const std::vector<uint8_t> image = Pattern(c.nLen, c.nLen + 1);
    chip.link.Chip().FlashCells().Program(0, image.data(), 16);      // old data, gone with the mass erase
    CLoaderResult erased = chip.session.EraseAll();
    ASSERT_TRUE(erased.Ok()) << chip.link.Core().Fault() << " " << int(erased.nStatus) << " " << std::hex << erased.nFlashStatus;
    for (uint32_t nAt = 0; nAt < c.nLen; nAt += LOADER_MAX_BLOCK) {
        uint32_t nLen = std::min<uint32_t>(LOADER_MAX_BLOCK, c.nLen - nAt);
        CLoaderResult result = chip.session.Queue(c.nAddress + nAt, std::span(image).subspan(nAt, nLen));
        ASSERT_TRUE(result.Ok()) << nAt << ": " << int(result.nStatus) << " " << std::hex << result.nFlashStatus;
    }
    ASSERT_TRUE(chip.session.Drain().Ok());

    const std::vector<uint8_t>& flash = chip.link.Chip().Flash().Bytes();
    uint32_t nOffset = c.nAddress - FLASH;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + nOffset));
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + nOffset, [](uint8_t n) { return n == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(Families, LoaderSessionProgram, testing::Values(
    CProgramCase{"f1", {FLASH + 0x1000, FLASH + 0x1400, FLASH + 0x1800, FLASH + 0x1C00}, FLASH + 0x1000, 4096},
    CProgramCase{"f4", {FLASH + 0x4000}, FLASH + 0x4000, 16384},
    CProgramCase{"l4", {FLASH + 0x2000, FLASH + 0x2800}, FLASH + 0x2000, 4096},
    // Across the G0's banks: bank 2's first page is named by PNB 256 with BKER.
    CProgramCase{"g0", {FLASH + 0x3F800, FLASH + 0x40000}, FLASH + 0x3F800, 4096}),
    [](const auto& info) { return std::string(info.param.pszFamily); });

TEST(LoaderSession, ALoaderThatFallsSilentIsNotAnsweredFor)
{
    CStarted chip("f1");
    ASSERT_TRUE(chip.Launch(*FindLoaderImage(WrongKeyLoaders(), "f1")));
    CLoaderResult result = chip.session.Erase(FLASH);
    EXPECT_FALSE(result.bAnswered);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(chip.session.Started());
    // A reset gives the chip back to its bootloader.
    chip.link.Chip().ExternalReset();
    EXPECT_TRUE(chip.protocol.Sync().Ok());
}

TEST(LoaderSession, AProtectedChipIsNotStarted)
{
    CStarted chip("f1", true);
    EXPECT_FALSE(chip.Launch(Shipped("f1")));
    EXPECT_FALSE(chip.session.Started());
    EXPECT_FALSE(chip.link.Core().WasStarted());
}
}
