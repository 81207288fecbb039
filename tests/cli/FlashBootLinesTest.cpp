// quorvel-flash on a board whose adapter drives NRST and BOOT0: the
// simulated chip with --boot-lines sees DTR and RTS through the LD_PRELOAD
// modem shim, and enters its bootloader only when they say so.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

class FlashBootLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir("bootlines");
        ASSERT_FALSE(m_strDir.empty());
        m_strImage = m_strDir + "/image.bin";
        std::ofstream(m_strImage, std::ios::binary) << std::string(700, '\x5A') << "end";
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    // quorvel-flash; bShim: with the modem shim, whose lines reach the chip.
    int Flash(std::vector<std::string> args, bool bShim = true)
    {
        args.insert(args.begin(), QUORVEL_FLASH);
        if (bShim)
            args.insert(args.begin(), {"/usr/bin/env", "LD_PRELOAD=" QUORVEL_MODEMSHIM, "ASAN_OPTIONS=verify_asan_link_order=0"});
        CChildProcess child(args, m_strDir + "/out.txt", m_strDir + "/err.txt");
        const int nExit = child.Wait(120s);
        m_strOut = ReadWholeFile(m_strDir + "/out.txt") + ReadWholeFile(m_strDir + "/err.txt");
        return nExit;
    }

    std::string m_strDir;
    std::string m_strImage;
    std::string m_strOut;
};

// The board runs its application until the host resets it with BOOT0 high;
// after the download a reset with BOOT0 low starts the new program. With an
// inverted reset line the lines at rest hold the chip in reset: the close
// must leave them as the exit sequence set them.
TEST_F(FlashBootLines, ABoardHeldInItsApplicationIsProgrammedAndStartedThroughTheLines)
{
    for (const char* pszWiring : {"dtr=reset,rts=boot0", "rts=reset,dtr=boot0", "dtr=reset,rts=boot0,invert-rts",
                                  "dtr=reset,rts=boot0,invert-dtr", "rts=reset,dtr=boot0,invert-rts,invert-dtr"}) {
        SCOPED_TRACE(pszWiring);
        CSimulatedChip chip(m_strDir, {"--no-timing", "--boot-lines", pszWiring, "--expect", m_strImage});
        ASSERT_TRUE(chip.Ready());
        EXPECT_EQ(Flash({std::string("--boot-lines=") + pszWiring, "--run", m_strImage, chip.Link()}), 0) << m_strOut;
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(chip.Stat("entered_bootloader"), "1") << chip.Stats();
        EXPECT_EQ(chip.Stat("started_application"), "1") << chip.Stats();
        EXPECT_EQ(chip.Stat("in_application"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("go_address"), "null") << "started by reset, not by Go";
    }
}

TEST_F(FlashBootLines, WithoutTheOptionTheSameBoardCannotBeConnected)
{
    CSimulatedChip chip(m_strDir, {"--no-timing", "--boot-lines", "dtr=reset,rts=boot0"});
    ASSERT_TRUE(chip.Ready());
    EXPECT_EQ(Flash({"--run", m_strImage, chip.Link()}), 1);
    ASSERT_TRUE(chip.Stop());
    EXPECT_NE(m_strOut.find("연결할 수 없습니다!"), std::string::npos) << m_strOut;
    EXPECT_EQ(chip.Stat("entered_bootloader"), "0") << chip.Stats();
    EXPECT_EQ(chip.Stat("line_changes"), "0") << "no boot lines asked: neither the open nor the close moves a line";
    EXPECT_EQ(chip.Stat("resets"), "0") << chip.Stats();
}

// A pseudo-terminal without the shim has no modem lines: the run says so
// before it sends a byte.
TEST_F(FlashBootLines, APortWithoutModemLinesFailsWithItsReason)
{
    CSimulatedChip chip(m_strDir, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());
    EXPECT_EQ(Flash({"--boot-lines=dtr=reset,rts=boot0", m_strImage, chip.Link()}, false), 1);
    ASSERT_TRUE(chip.Stop());
    EXPECT_NE(m_strOut.find("DTR/RTS 신호를 바꿀 수 없습니다!"), std::string::npos) << m_strOut;
    EXPECT_EQ(chip.Stat("bytes_from_host"), "0") << chip.Stats();
}

// --baud=auto on an F1 (8 MHz): 1000000 and 921600 are beyond its divider,
// so it is reset twice more and locks at 500000, which the summary keeps.
TEST_F(FlashBootLines, AutoBaudFindsTheFastestRateTheChipLocksOnto)
{
    CSimulatedChip chip(m_strDir, {"--no-timing", "--boot-lines", "dtr=reset,rts=boot0", "--expect", m_strImage});
    ASSERT_TRUE(chip.Ready());
    const std::string strJson = m_strDir + "/summary.json";
    EXPECT_EQ(Flash({"--baud=auto", "--boot-lines=dtr=reset,rts=boot0", "--json", strJson, m_strImage, chip.Link()}), 0)
        << m_strOut;
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
    EXPECT_EQ(chip.Stat("entered_bootloader"), "3") << chip.Stats();
    EXPECT_EQ(chip.Stat("locked_baud"), "500000") << chip.Stats();
    EXPECT_NE(ReadWholeFile(strJson).find("\"baud\": 500000"), std::string::npos) << ReadWholeFile(strJson);
}

// A rate termios has no code for goes to the port through termios2: the
// F1's 8 MHz divides to 250000 exactly, and the chip locks at it.
TEST_F(FlashBootLines, ARateWithoutATermiosCodeReachesTheChip)
{
    CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", m_strImage});
    ASSERT_TRUE(chip.Ready());
    EXPECT_EQ(Flash({"--baud=250000", m_strImage, chip.Link()}, false), 0) << m_strOut;
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
    EXPECT_EQ(chip.Stat("locked_baud"), "250000") << chip.Stats();
}

}  // namespace
