// quorvel-flash --loader against the simulated chip that runs the loader on
// its emulated core: the board's boot lines (through the modem shim) reset it
// into the bootloader before and after the loader, and the verify is the
// bootloader's. What cannot take the loader takes the bootloader path.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "SqliteRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <random>

namespace {

using namespace std::chrono_literals;

constexpr const char* WIRING = "dtr=reset,rts=boot0";

class FlashLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir("loader");
        ASSERT_FALSE(m_strDir.empty());
        m_strImage = m_strDir + "/image.bin";
        std::string bytes(20000, '\0');
        std::mt19937 random(26);
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::ofstream(m_strImage, std::ios::binary) << bytes;
        m_strJson = m_strDir + "/summary.json";
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    int Flash(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/env", "LD_PRELOAD=" QUORVEL_MODEMSHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                   QUORVEL_FLASH, "--json", m_strJson});
        CChildProcess child(args, m_strDir + "/out.txt", m_strDir + "/err.txt");
        const int nExit = child.Wait(120s);
        m_strOut = ReadWholeFile(m_strDir + "/out.txt") + ReadWholeFile(m_strDir + "/err.txt");
        return nExit;
    }
    bool SummaryHas(const std::string& strField) const
    {
        return ReadWholeFile(m_strJson).find(strField) != std::string::npos;
    }

    std::string m_strDir;
    std::string m_strImage;
    std::string m_strJson;
    std::string m_strOut;
};

struct CPathCase
{
    const char* pszWhat;
    std::vector<std::string> simArgs;
    std::vector<std::string> flashArgs;
    const char* pszGoAddress;       // where Go went: the loader's origin, or null
    const char* pszEntered;         // resets into the bootloader
    const char* pszLoaderField;     // in the summary: "loader" when the loader was asked for
};

// Programmed through the loader (F1, F4, L4, G0, H7) and verified through the bootloader
// after the boot lines reset the chip; without boot lines, the bootloader path.
TEST_F(FlashLoader, ProgramsThroughTheLoaderWhereTheBoardAllows)
{
    const std::string strIni = m_strDir + "/Quorvel.ini";
    std::ofstream(strIni) << "[setup]\nloader=1\ncount=0\n";
    const CPathCase cases[] = {
        {"f1", {"--family", "f1", "--boot-lines", WIRING}, {"--loader", "--boot-lines=dtr=reset,rts=boot0"},
         "536871424", "2", "\"loader\": true"},
        {"f4", {"--family", "f4", "--boot-lines", WIRING}, {"--loader", "--boot-lines=dtr=reset,rts=boot0"},
         "536879104", "2", "\"loader\": true"},
        {"l4", {"--family", "l4", "--boot-lines", WIRING}, {"--loader", "--boot-lines=dtr=reset,rts=boot0"},
         "536883456", "2", "\"loader\": true"},
        {"g0", {"--family", "g0", "--boot-lines", WIRING},
         {"--loader", "--boot-from-pin", "--boot-lines=dtr=reset,rts=boot0"}, "536887296", "2", "\"loader\": true"},
        {"h7", {"--family", "h7", "--boot-lines", WIRING}, {"--loader", "--boot-lines=dtr=reset,rts=boot0"},
         "536887552", "2", "\"loader\": true"},
        // BOOT0 ignored (nBOOT_SEL as it comes): once programmed, the chip
        // would not come back to its bootloader for the verify.
        {"g0_boot_pin_ignored", {"--family", "g0", "--boot-lines", WIRING},
         {"--loader", "--boot-lines=dtr=reset,rts=boot0"}, "null", "1", "\"loader\": false"},
        {"no_boot_lines", {"--family", "f1"}, {"--loader"}, "null", "0", "\"loader\": false"},
        {"not_asked", {"--family", "f4", "--boot-lines", WIRING}, {"--boot-lines=dtr=reset,rts=boot0"}, "null", "1",
         "\"baud\""},
        {"asked_by_the_settings", {"--family", "f1", "--boot-lines", WIRING},
         {"--ini", strIni, "--boot-lines=dtr=reset,rts=boot0"}, "536871424", "2", "\"loader\": true"},
        {"settings_overridden", {"--family", "f1", "--boot-lines", WIRING},
         {"--ini", strIni, "--no-loader", "--boot-lines=dtr=reset,rts=boot0"}, "null", "1", "\"baud\""},
    };
    for (const CPathCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<std::string> simArgs{"--no-timing", "--expect", m_strImage};
        simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
        CSimulatedChip chip(m_strDir, simArgs);
        ASSERT_TRUE(chip.Ready());
        std::vector<std::string> flashArgs = c.flashArgs;
        flashArgs.insert(flashArgs.end(), {"--record", m_strDir + "/record.db", m_strImage, chip.Link()});
        EXPECT_EQ(Flash(flashArgs), 0) << m_strOut;
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("go_address"), c.pszGoAddress) << chip.Stats();
        EXPECT_EQ(chip.Stat("entered_bootloader"), c.pszEntered) << chip.Stats();
        EXPECT_TRUE(SummaryHas(c.pszLoaderField)) << ReadWholeFile(m_strJson);
    }
    // The record says which program wrote each chip.
    EXPECT_EQ(SqliteRows(m_strDir + "/record.db", "SELECT written_by FROM downloads ORDER BY id"),
              "loader\nloader\nloader\nloader\nloader\nbootloader\nbootloader\nbootloader\nloader\nbootloader\n");
}

// A loader that stops answering, before the erase or in the middle of the
// writes, is given up: the boot lines reset the chip into its bootloader and
// the bootloader path erases and writes it all; the summary says so.
TEST_F(FlashLoader, ALoaderThatHangsIsGivenUpAndTheBootloaderFinishes)
{
    // The G0 keeps BOOT0 working only when asked to (nBOOT_SEL).
    struct CHang { const char* pszFamily; const char* pszAfter; const char* pszGoAddress; const char* pszBootSelection; };
    const CHang hangs[] = {{"f4", "5", "536879104", "--no-boot-from-pin"},  {"f4", "40", "536879104", "--no-boot-from-pin"},
                           {"f4", "9000", "536879104", "--no-boot-from-pin"}, {"l4", "40", "536883456", "--no-boot-from-pin"},
                           {"l4", "9000", "536883456", "--no-boot-from-pin"}, {"g0", "9000", "536887296", "--boot-from-pin"},
                           {"h7", "40", "536887552", "--no-boot-from-pin"}, {"h7", "9000", "536887552", "--no-boot-from-pin"}};
    for (const CHang& hang : hangs) {
        SCOPED_TRACE(std::string(hang.pszFamily) + " after " + hang.pszAfter);
        CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", m_strImage, "--family", hang.pszFamily, "--boot-lines",
                                       WIRING, "--loader-hang-after", hang.pszAfter});
        ASSERT_TRUE(chip.Ready());
        EXPECT_EQ(Flash({"--loader", hang.pszBootSelection, "--boot-lines=dtr=reset,rts=boot0", "--record",
                         m_strDir + "/record.db", m_strImage, chip.Link()}),
                  0)
            << m_strOut;
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("go_address"), hang.pszGoAddress) << chip.Stats();
        EXPECT_EQ(chip.Stat("entered_bootloader"), "2") << chip.Stats();
        EXPECT_TRUE(SummaryHas("\"loader\": false")) << ReadWholeFile(m_strJson);
        EXPECT_NE(m_strOut.find("로더 응답 없음! 부트로더로 진행..."), std::string::npos) << m_strOut;
    }
    EXPECT_EQ(SqliteRows(m_strDir + "/record.db", "SELECT written_by, outcome FROM downloads"),
              "bootloader|success\nbootloader|success\nbootloader|success\nbootloader|success\nbootloader|success\n"
              "bootloader|success\nbootloader|success\nbootloader|success\n");
}

// An image of code-like stretches and random ones (as firmware with packed
// data in it): the stretches that pack smaller go packed and are unpacked by
// the loader on the simulated core, the rest raw; byte-exact either way,
// with fewer bytes on the line for the packed ones.
TEST_F(FlashLoader, PacksWhatPacksSmallerAndWritesTheRestRaw)
{
    std::mt19937 random(27);
    std::string vocabulary(4 * 48, '\0'), image;
    for (char& c : vocabulary)
        c = static_cast<char>(random());
    for (int nStretch = 0; nStretch < 6; ++nStretch) {
        for (size_t n = 0; n < 6000; n += 4) {
            const size_t nWord = random() % 48;
            const bool bLiteral = nStretch % 2 == 1 || random() % 8 == 0;
            for (size_t i = 0; i < 4; ++i)
                image.push_back(bLiteral ? static_cast<char>(random()) : vocabulary[4 * nWord + i]);
        }
    }
    std::ofstream(m_strImage, std::ios::binary | std::ios::trunc) << image;
    std::map<std::string, uint64_t> bytesFromHost;
    // The G0 is offered the loader only where BOOT0 keeps selecting the bootloader.
    const std::pair<const char*, const char*> families[] = {
        {"f1", "--loader"}, {"f4", "--loader"}, {"l4", "--loader"}, {"g0", "--boot-from-pin"}, {"h7", "--loader"}};
    for (const auto& [pszFamily, pszExtra] : families) {
        for (const char* pszPack : {"--loader-pack", "--no-loader-pack"}) {
            SCOPED_TRACE(std::string(pszFamily) + " " + pszPack);
            CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", m_strImage, "--family", pszFamily, "--boot-lines", WIRING});
            ASSERT_TRUE(chip.Ready());
            EXPECT_EQ(Flash({"--loader", pszExtra, pszPack, "--no-verify", "--boot-lines=dtr=reset,rts=boot0", m_strImage,
                             chip.Link()}),
                      0)
                << m_strOut;
            ASSERT_TRUE(chip.Stop());
            EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
            EXPECT_TRUE(SummaryHas("\"loader\": true")) << ReadWholeFile(m_strJson);
            bytesFromHost[pszPack] = std::stoull(chip.Stat("bytes_from_host"));
        }
        // Half the image is code-like and packs to under 3/4: at least 1/8 less in all.
        EXPECT_LT(bytesFromHost["--loader-pack"], bytesFromHost["--no-loader-pack"] - image.size() / 8) << pszFamily;
    }
}

// --loader-baud stops the rate steps: the loader is asked for no rate above
// it (the RATE requests in the chip's trace), and the download completes.
TEST_F(FlashLoader, AsksTheLoaderForNoRateAboveTheAdaptersMost)
{
    const struct
    {
        const char* pszMost;
        std::vector<const char*> asked;         // RATE requests, as the trace shows them
        std::vector<const char*> notAsked;
    } cases[] = {
        {"3000000", {"5A 42 04 00 C0 C6 2D 00"}, {"5A 42 04 00 80 84 1E 00"}},
        {"2500000", {"5A 42 04 00 80 84 1E 00"}, {"5A 42 04 00 C0 C6 2D 00"}},
        {"1000000", {"5A 42 04 00 40 42 0F 00"}, {"5A 42 04 00 C0 C6 2D 00", "5A 42 04 00 80 84 1E 00"}},
        {"115200", {}, {"5A 42 04 00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszMost);
        const std::string strTrace = m_strDir + "/trace.txt";
        CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", m_strImage, "--family", "f1", "--boot-lines", WIRING,
                                       "--trace", strTrace});
        ASSERT_TRUE(chip.Ready());
        EXPECT_EQ(Flash({"--loader", std::string("--loader-baud=") + c.pszMost, "--boot-lines=dtr=reset,rts=boot0",
                         m_strImage, chip.Link()}),
                  0)
            << m_strOut;
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_TRUE(SummaryHas("\"loader\": true")) << ReadWholeFile(m_strJson);
        const std::string strLines = ReadWholeFile(strTrace);
        for (const char* pszFrame : c.asked)
            EXPECT_NE(strLines.find(pszFrame), std::string::npos) << pszFrame;
        for (const char* pszFrame : c.notAsked)
            EXPECT_EQ(strLines.find(pszFrame), std::string::npos) << pszFrame;
    }
}

// Readout protection refuses Write Memory and Go: the run is the bootloader
// path's, with its own failure, and the loader is never sent.
TEST_F(FlashLoader, AProtectedChipTakesTheBootloaderPath)
{
    CSimulatedChip chip(m_strDir, {"--no-timing", "--family", "f1", "--protected", "--boot-lines", WIRING});
    ASSERT_TRUE(chip.Ready());
    EXPECT_EQ(Flash({"--loader", "--boot-lines=dtr=reset,rts=boot0", m_strImage, chip.Link()}), 1);
    ASSERT_TRUE(chip.Stop());
    EXPECT_NE(m_strOut.find("디바이스가 잠겨 있습니다!"), std::string::npos) << m_strOut;
    EXPECT_EQ(chip.Stat("go_address"), "null") << chip.Stats();
}

}  // namespace
