// A board whose adapter drives NRST and BOOT0 through DTR and RTS: the
// simulated chip with --boot-lines, the lines moved by a separate host
// program through the LD_PRELOAD modem shim, the bootloader checked by a
// plain host on the port.
#include "HostPort.h"
#include "SimProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
const std::string SIM = QUORVEL_SIM;

// The tool under the shim; a sanitizer runtime in the tool need not come first.
int MoveLines(const std::string& strPort, const std::vector<std::string>& steps, std::string& strOutput)
{
    std::vector<std::string> command{"env", "LD_PRELOAD=" QUORVEL_MODEMSHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                      QUORVEL_MODEM_LINES, strPort};
    command.insert(command.end(), steps.begin(), steps.end());
    return RunCommand(command, strOutput, 20);
}

// What the chip answers to a sync byte now.
std::vector<uint8_t> AnswerToSync(const std::string& strPort)
{
    CHostPort host(strPort);
    host.Write({0x7F});
    return host.Read(1, 300);
}

const std::vector<uint8_t> ACK{0x79};
const std::vector<uint8_t> NONE{};

struct CBootCase
{
    const char* pszName;
    const char* pszWiring;
    std::vector<std::string> steps;
    std::vector<uint8_t> answer;
    const char* pszEntered;
    const char* pszStarted;
};

TEST(BootLines, AResetPulseStartsWhatBoot0Says)
{
    const CBootCase cases[] = {
        {"BOOT0 high", "dtr=reset,rts=boot0", {"rts=1", "dtr=1", "sleep=5", "dtr=0"}, ACK, "1", "0"},
        {"BOOT0 low", "dtr=reset,rts=boot0", {"rts=0", "dtr=1", "sleep=5", "dtr=0"}, NONE, "0", "1"},
        {"no reset pulse", "dtr=reset,rts=boot0", {"rts=1"}, NONE, "0", "0"},
        {"reset still held", "dtr=reset,rts=boot0", {"rts=1", "dtr=1"}, NONE, "0", "0"},
        {"swapped lines", "rts=reset,dtr=boot0", {"dtr=1", "rts=1", "sleep=5", "rts=0"}, ACK, "1", "0"},
        // Inverted: lines at rest hold the reset; asserting DTR releases it, RTS clear is BOOT0 high.
        {"inverted", "dtr=reset,rts=boot0,invert-dtr,invert-rts", {"rts=0", "dtr=1"}, ACK, "1", "0"},
        {"inverted, BOOT0 low", "dtr=reset,rts=boot0,invert-dtr,invert-rts", {"rts=1", "dtr=1"}, NONE, "0", "1"},
    };
    for (const CBootCase& c : cases) {
        std::string strDir = MakeTempDir("bootlines");
        CSimProcess sim(SIM, strDir, {"--no-timing", "--boot-lines", c.pszWiring});
        ASSERT_TRUE(sim.Ready()) << sim.Errors();
        EXPECT_EQ(AnswerToSync(sim.Link()), NONE) << c.pszName << ": the board runs its application at first";
        std::string strOutput;
        ASSERT_EQ(MoveLines(sim.Link(), c.steps, strOutput), 0) << c.pszName << ": " << strOutput;
        EXPECT_EQ(AnswerToSync(sim.Link()), c.answer) << c.pszName;
        ASSERT_EQ(sim.Stop(), 0);
        EXPECT_EQ(sim.Stat("entered_bootloader"), c.pszEntered) << c.pszName;
        EXPECT_EQ(sim.Stat("started_application"), c.pszStarted) << c.pszName;
        size_t nChanges = std::count_if(c.steps.begin(), c.steps.end(), [](const std::string& s) { return s[0] != 's'; });
        EXPECT_EQ(sim.Stat("line_changes"), std::to_string(nChanges)) << c.pszName << ": every change reached the chip";
    }
}

// A host whose port hangs up on close drops both lines as it closes: the
// reset it held is released with BOOT0 low, and the application starts.
TEST(BootLines, TheHangUpOnCloseDropsBothLines)
{
    std::string strDir = MakeTempDir("bootlines");
    CSimProcess sim(SIM, strDir, {"--no-timing", "--boot-lines", "dtr=reset,rts=boot0"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    std::string strOutput;
    ASSERT_EQ(MoveLines(sim.Link(), {"hupcl=1", "rts=1", "dtr=1"}, strOutput), 0) << strOutput;
    EXPECT_EQ(strOutput, "dtr=1 rts=1\n");
    ASSERT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Stat("line_changes"), "3") << "two set, one dropped at the close";
    EXPECT_EQ(sim.Stat("entered_bootloader"), "0");
    EXPECT_EQ(sim.Stat("started_application"), "1");
}

TEST(BootLines, TheShimKeepsTheLinesAndAChipWithoutWiringIgnoresThem)
{
    std::string strDir = MakeTempDir("bootlines");
    CSimProcess sim(SIM, strDir, {"--no-timing"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    std::string strOutput;
    ASSERT_EQ(MoveLines(sim.Link(), {"dtr=1", "rts=1", "rts=0"}, strOutput), 0) << strOutput;
    EXPECT_EQ(strOutput, "dtr=1 rts=0\n") << "TIOCMGET reports what was set";
    EXPECT_EQ(AnswerToSync(sim.Link()), ACK) << "the bootloader as before";
    ASSERT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Stat("boot_lines"), "null");
    EXPECT_EQ(sim.Stat("line_changes"), "0");
}

TEST(BootLines, WithoutTheShimAPtyHasNoModemLines)
{
    std::string strDir = MakeTempDir("bootlines");
    CSimProcess sim(SIM, strDir, {"--no-timing"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    std::string strOutput;
    EXPECT_EQ(RunCommand({QUORVEL_MODEM_LINES, sim.Link(), "dtr=1"}, strOutput, 20), 1) << strOutput;
}

// Without --reset-on-close the chip stays synchronised from one host to the
// next: a second 0x7F is a command byte without its complement (AN3155).
TEST(BootLines, AChipThatIsNotResetStaysSynchronisedBetweenSessions)
{
    std::string strDir = MakeTempDir("bootlines");
    CSimProcess sim(SIM, strDir, {"--no-timing"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    EXPECT_EQ(AnswerToSync(sim.Link()), ACK);
    CHostPort host(sim.Link());
    host.Write({0x7F, 0x00});
    EXPECT_EQ(host.Read(1, 500), std::vector<uint8_t>{0x1F});
}
}
