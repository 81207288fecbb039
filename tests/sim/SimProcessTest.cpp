// quorvel-sim as a program: its help, its refusals, and a clean exit.
#include "HostPort.h"
#include "SimProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

namespace
{
const std::string SIM = QUORVEL_SIM;

TEST(SimProcess, HelpAndRefusals)
{
    std::string strOutput;
    EXPECT_EQ(RunCommand({SIM, "--help"}, strOutput, 10), 0);
    EXPECT_NE(strOutput.find("--fault SPEC"), std::string::npos);
    EXPECT_EQ(RunCommand({SIM}, strOutput, 10), 2);
    EXPECT_NE(strOutput.find("--link"), std::string::npos) << strOutput;
    EXPECT_EQ(RunCommand({SIM, "--link", "/tmp/x", "--fault", "nack:nothing"}, strOutput, 10), 2);
    EXPECT_NE(strOutput.find("nothing"), std::string::npos) << strOutput;
}

TEST(SimProcess, StopsCleanlyOnSigtermAndLeavesItsFiles)
{
    std::string strDir = MakeTempDir("simprocess");
    CSimProcess sim(SIM, strDir, {"--no-timing", "--dump", strDir + "/dump.bin", "--trace", strDir + "/trace.txt"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    {
        CHostPort host(sim.Link());
        host.Write({0x7F});
        EXPECT_EQ(host.Read(1), std::vector<uint8_t>{0x79});
    }
    EXPECT_EQ(sim.Stop(), 0);
    struct stat info;
    EXPECT_NE(lstat(sim.Link().c_str(), &info), 0) << "link removed";
    EXPECT_EQ(sim.Stat("frames"), "{\"sync\": 1}");
    EXPECT_EQ(ReadWholeFile(strDir + "/dump.bin").size(), 65536u);
    EXPECT_NE(ReadWholeFile(strDir + "/trace.txt").find("sync"), std::string::npos);
}

TEST(SimProcess, EndsByItselfAfterTheDuration)
{
    std::string strDir = MakeTempDir("simprocess");
    std::string strOutput;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunCommand({SIM, "--link", strDir + "/com1", "--duration", "0.3", "--stats", strDir + "/s.json"},
                         strOutput, 10),
              0)
        << strOutput;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(ReadWholeFile(strDir + "/s.json").find("\"wall_us\""), std::string::npos);
}
}
