// A G0 on a board whose adapter drives NRST and BOOT0, programmed twice.
// Fresh, it enters its bootloader because its flash is empty; once
// programmed, BOOT0 is heard only when nBOOT_SEL is clear. The simulated
// chip runs across both downloads, as the board stays on the bench.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

constexpr const char* WIRING = "dtr=reset,rts=boot0";

class FlashBootSelection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir("bootsel");
        ASSERT_FALSE(m_strDir.empty());
        m_strImage = m_strDir + "/image.bin";
        std::ofstream(m_strImage, std::ios::binary) << std::string(3000, '\x3C') << "end!";
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    int Flash(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/env", "LD_PRELOAD=" QUORVEL_MODEMSHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                   QUORVEL_FLASH, std::string("--boot-lines=") + WIRING, "--run"});
        CChildProcess child(args, m_strDir + "/out.txt", m_strDir + "/err.txt");
        const int nExit = child.Wait(120s);
        m_strOut = ReadWholeFile(m_strDir + "/out.txt") + ReadWholeFile(m_strDir + "/err.txt");
        return nExit;
    }

    std::string m_strDir;
    std::string m_strImage;
    std::string m_strOut;
};

TEST_F(FlashBootSelection, WithTheBootSelectionEditTheSecondDownloadEntersThroughBoot0)
{
    CSimulatedChip chip(m_strDir, {"--no-timing", "--family", "g0", "--boot-lines", WIRING});
    ASSERT_TRUE(chip.Ready());
    EXPECT_EQ(Flash({"--boot-from-pin", m_strImage, chip.Link()}), 0) << m_strOut;
    EXPECT_NE(m_strOut.find("부트 설정 중..."), std::string::npos) << m_strOut;
    EXPECT_NE(m_strOut.find("옵션 바이트: RDP 0, 보호 섹터 없음\n"), std::string::npos) << "read back: " << m_strOut;
    EXPECT_EQ(Flash({m_strImage, chip.Link()}), 0) << m_strOut;
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("option_writes"), "1") << chip.Stats();
    EXPECT_EQ(chip.Stat("entered_bootloader"), "2") << chip.Stats();
    EXPECT_EQ(chip.Stat("in_application"), "true") << chip.Stats();
}

TEST_F(FlashBootSelection, WithoutItTheSecondDownloadCannotConnectAndTheFirstSaidWhy)
{
    CSimulatedChip chip(m_strDir, {"--no-timing", "--family", "g0", "--boot-lines", WIRING});
    ASSERT_TRUE(chip.Ready());
    EXPECT_EQ(Flash({"--check-protection", m_strImage, chip.Link()}), 0) << m_strOut;
    EXPECT_NE(m_strOut.find("옵션 바이트: RDP 0, 보호 섹터 없음, BOOT0 핀 무시"), std::string::npos) << m_strOut;
    EXPECT_NE(m_strOut.find("BOOT0 핀이 무시됩니다! (--boot-from-pin)"), std::string::npos) << m_strOut;
    EXPECT_EQ(Flash({m_strImage, chip.Link()}), 1) << m_strOut;
    EXPECT_NE(m_strOut.find("연결할 수 없습니다!"), std::string::npos) << m_strOut;
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("option_writes"), "0") << chip.Stats();
    EXPECT_EQ(chip.Stat("entered_bootloader"), "1") << "the second reset started the program: " << chip.Stats();
}

// The verify by Get Checksum on a G0 whose CRC unit ignores the polynomial
// and the initial value: each word is acknowledged all the same, the CRC
// is the unit's own, and the run verifies by it.
TEST_F(FlashBootSelection, TheVerifyByChecksumPassesOnAFixedCrcUnit)
{
    CSimulatedChip chip(m_strDir, {"--no-timing", "--family", "g0", "--crc-fixed", "--expect", m_strImage});
    ASSERT_TRUE(chip.Ready());
    CChildProcess child({QUORVEL_FLASH, "--verify", m_strImage, chip.Link()}, m_strDir + "/out.txt", m_strDir + "/err.txt");
    EXPECT_EQ(child.Wait(120s), 0) << ReadWholeFile(m_strDir + "/out.txt") << ReadWholeFile(m_strDir + "/err.txt");
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
    EXPECT_NE(chip.Stats().find("\"get_checksum\": 1"), std::string::npos) << chip.Stats();
    EXPECT_EQ(chip.Stat("nacks"), "0") << chip.Stats();
}

}  // namespace
