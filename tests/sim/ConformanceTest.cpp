// stm32flash, an independent host of the same protocol, against the
// simulator. When stm32flash fails here the simulator is wrong.
#include "SimProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
const std::string SIM = QUORVEL_SIM;

std::string RandomImage(size_t nLen, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    std::string strImage(nLen, '\0');
    for (char& c : strImage)
        c = static_cast<char>(random() & 0xFF);
    return strImage;
}

// stm32flash on the simulator's link; the pty needs 8N1 (it drops the parity bit).
int Stm32flash(const CSimProcess& sim, std::vector<std::string> args, std::string& strOutput)
{
    std::vector<std::string> command{"stm32flash", "-m", "8n1", "-b", "115200"};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(sim.Link());
    return RunCommand(command, strOutput, 120);
}

class Conformance : public testing::Test
{
protected:
    std::string m_strDir = MakeTempDir("conformance");
};

TEST_F(Conformance, WritesFortyKibWithVerifyAndReadsThemBackOnTheTimedLine)
{
    std::string strImage = RandomImage(40 * 1024, 1);
    WriteWholeFile(m_strDir + "/image.bin", strImage);
    CSimProcess sim(SIM, m_strDir, {"--expect", m_strDir + "/image.bin", "--trace", m_strDir + "/trace.txt"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();

    std::string strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-w", m_strDir + "/image.bin", "-v"}, strOutput), 0) << strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-r", m_strDir + "/back.bin", "-S", "0x08000000:40960"}, strOutput), 0) << strOutput;
    EXPECT_TRUE(ReadWholeFile(m_strDir + "/back.bin") == strImage) << "read back differs";

    ASSERT_EQ(sim.Stop(), 0) << sim.Errors();
    EXPECT_EQ(sim.Stat("flash_equals_expected"), "true");
    EXPECT_EQ(sim.Stat("overwrites"), "0");
    EXPECT_EQ(sim.Stat("lost_while_busy"), "0") << "stm32flash waits for every ACK";
    EXPECT_EQ(sim.Stat("read_blocks"), "320") << "160 blocks verified, 160 read";
    EXPECT_EQ(sim.Stat("host_closes"), "2");
}

TEST_F(Conformance, UnprotectsAProtectedChip)
{
    CSimProcess sim(SIM, m_strDir, {"--protected", "--dump", m_strDir + "/dump.bin"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    std::string strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-k"}, strOutput), 0) << strOutput;
    ASSERT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Stat("protected"), "false");
    EXPECT_EQ(sim.Stat("resets"), "1");
    EXPECT_NE(sim.Stat("frames").find("\"readout_unprotect\": 1"), std::string::npos) << sim.StatsText();
    EXPECT_EQ(ReadWholeFile(m_strDir + "/dump.bin"), std::string(65536, '\xFF'));
}

TEST_F(Conformance, ProtectsAndStartsTheProgram)
{
    CSimProcess sim(SIM, m_strDir, {});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    std::string strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-g", "0x0"}, strOutput), 0) << strOutput;
    ASSERT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Stat("go_address"), "134217728");

    CSimProcess protect(SIM, m_strDir, {});
    ASSERT_TRUE(protect.Ready()) << protect.Errors();
    ASSERT_EQ(Stm32flash(protect, {"-j"}, strOutput), 0) << strOutput;
    EXPECT_NE(Stm32flash(protect, {"-r", m_strDir + "/secret.bin", "-S", "0x08000000:256"}, strOutput), 0)
        << "a protected chip refuses to be read";
    ASSERT_EQ(protect.Stop(), 0);
    EXPECT_EQ(protect.Stat("protected"), "true");
}

// Write-protected sectors acknowledge the erase and the writes and keep
// their bytes: stm32flash's verify finds them; after its Write Unprotect
// (-u, which ends in a reset) the same image goes in.
TEST_F(Conformance, AWriteProtectedSectorFailsTheVerifyUntilUnprotected)
{
    std::string strImage = RandomImage(5000, 4);
    WriteWholeFile(m_strDir + "/image.bin", strImage);
    CSimProcess sim(SIM, m_strDir, {"--no-timing", "--family", "f4", "--write-protect", "0", "--expect", m_strDir + "/image.bin"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    std::string strOutput;
    EXPECT_NE(Stm32flash(sim, {"-w", m_strDir + "/image.bin", "-v"}, strOutput), 0) << strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-u"}, strOutput), 0) << strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-w", m_strDir + "/image.bin", "-v"}, strOutput), 0) << strOutput;
    ASSERT_EQ(sim.Stop(), 0) << sim.Errors();
    EXPECT_EQ(sim.Stat("flash_equals_expected"), "true");
    EXPECT_EQ(sim.Stat("write_protected"), "[]");
    EXPECT_NE(sim.Stat("frames").find("\"write_unprotect\": 1"), std::string::npos) << sim.StatsText();
}

// Every family: write with verify, read back, compare; stm32flash must know
// the product ID and erase only the pages or sectors the image covers.
TEST_F(Conformance, WritesVerifiesAndReadsBackOnEveryFamily)
{
    struct CCase
    {
        const char* pszFamily;
        const char* pszFlashSize;
        size_t nImage;
        const char* pszErased;      // the pages or sectors stm32flash erased
    } cases[] = {
        {"f0", "131072", 5001, "[0, 1, 2]"},
        {"f4", "524288", 40000, "[0, 1, 2]"},
        {"f4", "1048576", 20000, "[0, 1]"},
        {"l4", "262144", 5001, "[0, 1, 2]"},
        {"h7", "2097152", 5001, "[0]"},
        {"g0", "524288", 5001, "[0, 1, 2]"},
    };
    for (const CCase& c : cases) {
        std::string strDir = MakeTempDir("conformance");
        std::string strImage = RandomImage(c.nImage, 3);
        WriteWholeFile(strDir + "/image.bin", strImage);
        CSimProcess sim(SIM, strDir, {"--no-timing", "--family", c.pszFamily, "--flash-size", c.pszFlashSize,
                                      "--expect", strDir + "/image.bin"});
        ASSERT_TRUE(sim.Ready()) << sim.Errors();
        std::string strOutput;
        ASSERT_EQ(Stm32flash(sim, {"-w", strDir + "/image.bin", "-v"}, strOutput), 0) << c.pszFamily << strOutput;
        EXPECT_EQ(strOutput.find("Unknown"), std::string::npos) << strOutput;
        ASSERT_EQ(Stm32flash(sim, {"-r", strDir + "/back.bin", "-S", "0x08000000:" + std::to_string(c.nImage)}, strOutput), 0)
            << strOutput;
        EXPECT_TRUE(ReadWholeFile(strDir + "/back.bin") == strImage) << c.pszFamily << ": read back differs";
        ASSERT_EQ(sim.Stop(), 0) << sim.Errors();
        EXPECT_EQ(sim.Stat("flash_equals_expected"), "true") << c.pszFamily << ": padded with 0xFF, the rest erased";
        EXPECT_EQ(sim.Stat("nacks"), "1") << c.pszFamily << ": only the read's 0x7F to a chip still synchronised";
        EXPECT_EQ(sim.Stat("erase_calls"), std::string("[{\"what\": \"pages\", \"pages\": ") + c.pszErased + "}]")
            << c.pszFamily;
        EXPECT_EQ(sim.Stat("blocks_written"), std::to_string((c.nImage + 255) / 256)) << c.pszFamily;
    }
}

TEST_F(Conformance, ErasesTheF4WithExtendedErase)
{
    std::string strImage = RandomImage(5000, 2);
    WriteWholeFile(m_strDir + "/image.bin", strImage);
    CSimProcess sim(SIM, m_strDir, {"--family", "f4", "--dump", m_strDir + "/dump.bin"});
    ASSERT_TRUE(sim.Ready()) << sim.Errors();
    std::string strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-w", m_strDir + "/image.bin", "-v"}, strOutput), 0) << strOutput;
    ASSERT_EQ(Stm32flash(sim, {"-o"}, strOutput), 0) << strOutput;
    ASSERT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Stat("family"), "\"f4\"");
    EXPECT_NE(sim.Stat("frames").find("\"extended_erase\": 2"), std::string::npos) << "a sector, then all";
    EXPECT_EQ(ReadWholeFile(m_strDir + "/dump.bin"), std::string(65536, '\xFF'));
}
}
