// quorvel-flash behind a simulated FTDI adapter (--adapter-latency): the
// port asks for low latency when it opens and gives it back when it closes,
// which the modem shim carries to the simulated adapter; a host that does
// not ask gets the chip's answers in held packets and still programs it.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

TEST(FlashAdapter, ThePortAsksForLowLatencyWhileOpenAndTheChipIsProgrammedEitherWay)
{
    const std::string strDir = MakeTempDir("adapter");
    const std::string strImage = strDir + "/image.bin";
    std::ofstream(strImage, std::ios::binary) << std::string(700, '\x5A') << "end";
    for (bool bShim : {true, false}) {
        SCOPED_TRACE(bShim ? "the request reaches the adapter" : "a host whose request goes nowhere");
        CSimulatedChip chip(strDir, {"--no-timing", "--adapter-latency", "16", "--expect", strImage});
        ASSERT_TRUE(chip.Ready());
        std::vector<std::string> args = {QUORVEL_FLASH, strImage, chip.Link()};
        if (bShim)
            args.insert(args.begin(), {"/usr/bin/env", "LD_PRELOAD=" QUORVEL_MODEMSHIM, "ASAN_OPTIONS=verify_asan_link_order=0"});
        CChildProcess child(args, strDir + "/out.txt", strDir + "/err.txt");
        EXPECT_EQ(child.Wait(120s), 0) << ReadWholeFile(strDir + "/out.txt") << ReadWholeFile(strDir + "/err.txt");
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("low_latency_requests"), bShim ? "1" : "0") << chip.Stats();
        // Put back at close: the next program on the port finds the adapter as it was.
        EXPECT_EQ(chip.Stat("low_latency"), "false") << chip.Stats();
    }
    std::filesystem::remove_all(strDir);
}

}  // namespace
