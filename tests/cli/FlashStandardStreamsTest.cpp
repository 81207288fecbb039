// quorvel-flash started with its standard streams closed, as some launchers
// and services start programs.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

TEST(FlashStandardStreams, ClosedStdinAndStdoutNeverBecomeThePort)
{
    const std::string strDir = MakeTempDir("cli-stdio");
    const std::string strImage = strDir + "/image.bin";
    std::ofstream(strImage, std::ios::binary) << std::string(3000, '\x5A');
    for (const char* pszClose : {"<&- >&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(pszClose);
        CSimulatedChip chip(strDir, {"--no-timing", "--expect", strImage});
        ASSERT_TRUE(chip.Ready());
        const std::string strScript = std::string("exec \"$0\" \"$@\" ") + pszClose;
        CChildProcess flash({"/bin/sh", "-c", strScript, QUORVEL_FLASH, strImage, chip.Link()}, strDir + "/out.txt",
                            strDir + "/err.txt");
        const int nExit = flash.Wait(60s);
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(nExit, 0) << ReadWholeFile(strDir + "/err.txt");
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("nacks"), "0") << "console text reached the chip";
    }
    std::filesystem::remove_all(strDir);
}

} // namespace
