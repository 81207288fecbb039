// What the --fault and command-line texts mean, and which are refused.
#include "sim/BootloaderCommands.h"
#include "sim/FaultPlan.h"
#include "sim/SimOptions.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

namespace
{
TEST(FaultPlan, StagesByNameOrCode)
{
    struct CCase
    {
        const char* pszText;
        const char* pszCanonical;
    } cases[] = {
        {"sync", "sync"}, {"write", "write"}, {"0x31", "write"}, {"0x31.data", "write.data"},
        {"read.len", "read.len"}, {"go.addr", "go.addr"}, {"readout_protect.done", "readout_protect.done"},
        {"erase.code", "erase.code"}, {"extended_erase.code", "extended_erase.code"},
        {"write.len", ""}, {"get.addr", ""}, {"0x55", ""}, {"sync.addr", ""}, {"", ""}, {"writ", ""},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(CanonicalStage(c.pszText), c.pszCanonical) << c.pszText;
}

TEST(FaultPlan, AcceptsTheDocumentedFormsAndRefusesTheRest)
{
    const char* good[] = {"nack:write", "nack:write:3", "silence:read.len:2", "stray", "stray:get_id",
                          "stray:write.addr:4", "late-erase:800", "flip:1", "short:2", "short:2:0", "short:1:256",
                          "hangup:0", "hangup:5000", "dead", "stuck:20000", "stuck:0:254", "old:16512",
                          "old:16512:254"};
    for (const char* pszSpec : good) {
        CFaultPlan plan;
        std::string strError;
        EXPECT_TRUE(plan.Add(pszSpec, strError)) << pszSpec << ": " << strError;
    }
    const char* bad[] = {"", "nack", "nack:nothing", "nack:write:0", "nack:write:x", "nack:write:1:2", "late-erase",
                         "late-erase:-5", "flip:0", "short:1:257", "short:x", "hangup", "hangup:-1", "dead:1",
                         "stuck", "stuck:5:255", "stuck:5:0:1", "old", "old:5:255", "old:x",
                         "explode"};
    for (const char* pszSpec : bad) {
        CFaultPlan plan;
        std::string strError;
        EXPECT_FALSE(plan.Add(pszSpec, strError)) << pszSpec;
        EXPECT_FALSE(strError.empty()) << pszSpec;
    }
}

TEST(FaultPlan, MatchesOnlyTheNamedUse)
{
    CFaultPlan plan;
    std::string strError;
    ASSERT_TRUE(plan.Add("nack:write.data:3", strError));
    ASSERT_TRUE(plan.Add("short:2:10", strError));
    EXPECT_EQ(plan.AckFault("write.data", 3), EAckFault::Nack);
    EXPECT_EQ(plan.AckFault("write.data", 2), EAckFault::None);
    EXPECT_EQ(plan.AckFault("write", 3), EAckFault::None);
    EXPECT_FALSE(plan.ReadFault(1).bShort);
    EXPECT_TRUE(plan.ReadFault(2).bShort);
    EXPECT_EQ(plan.ReadFault(2).nShortLength, 10u);
}

// argv from a list of words.
EParse Parse(std::vector<std::string> words, CSimOptions& options, std::string& strError)
{
    words.insert(words.begin(), "quorvel-sim");
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    return ParseSimOptions(static_cast<int>(args.size()), args.data(), options, strError);
}

TEST(SimOptions, DefaultsAreTheDocumentedOnes)
{
    CSimOptions options;
    std::string strError;
    ASSERT_EQ(Parse({"--link", "/tmp/x"}, options, strError), EParse::Run) << strError;
    EXPECT_STREQ(options.chip.pFamily->pszName, "f1");
    EXPECT_EQ(options.chip.FlashSize(), 65536u);
    EXPECT_TRUE(options.timing.bEnabled);
    EXPECT_EQ(options.timing.nBaud, 115200u);
    EXPECT_FALSE(options.chip.nMassEraseMicros) << "the family's own";
    EXPECT_EQ(options.chip.nResetMicros, 30000u);
    EXPECT_FALSE(options.chip.bProtected);
    EXPECT_FALSE(options.bootLines);
    CBootloader chip(options.chip);
    EXPECT_EQ(chip.Flash().PageSize(0), 1024u);
}

TEST(SimOptions, EveryOptionIsTaken)
{
    CSimOptions options;
    std::string strError;
    ASSERT_EQ(Parse({"--link", "/tmp/x", "--family", "f4", "--flash-size", "262144", "--page-size", "2048",
                     "--no-timing", "--baud", "921600", "--erase-ms", "5", "--page-erase-ms", "2", "--reset-ms", "1",
                     "--duration", "2.5", "--protected", "--fault", "nack:write", "--fault", "dead", "--stats", "s.json",
                     "--dump", "d.bin", "--trace", "t.txt", "--expect", "e.bin", "--reset-on-close",
                     "--uid", "00112233445566778899aAbB", "--boot-lines", "rts=reset,dtr=boot0,invert-dtr"},
                    options, strError),
              EParse::Run)
        << strError;
    EXPECT_STREQ(options.chip.pFamily->pszName, "f4");
    EXPECT_EQ(options.chip.nFlashSize, 262144u);
    EXPECT_EQ(options.chip.nPageSize, 2048u);
    EXPECT_FALSE(options.timing.bEnabled);
    EXPECT_EQ(options.timing.nBaud, 921600u);
    EXPECT_EQ(options.chip.nMassEraseMicros, 5000u);
    EXPECT_EQ(options.chip.nPageEraseMicros, 2000u);
    EXPECT_EQ(options.chip.nResetMicros, 1000u);
    EXPECT_EQ(options.chip.uid, (CUniqueId{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}));
    ASSERT_TRUE(options.bootLines);
    EXPECT_TRUE(options.bootLines->ResetHeld(TIOCM_RTS));
    EXPECT_FALSE(options.bootLines->Boot0High(TIOCM_DTR)) << "inverted";
    EXPECT_DOUBLE_EQ(options.dDurationSeconds, 2.5);
    EXPECT_TRUE(options.chip.bProtected);
    EXPECT_EQ(options.faultTexts, (std::vector<std::string>{"nack:write", "dead"}));
    EXPECT_TRUE(options.faults.Dead());
    EXPECT_EQ(options.strStatsPath, "s.json");
    EXPECT_EQ(options.strDumpPath, "d.bin");
    EXPECT_EQ(options.strTracePath, "t.txt");
    EXPECT_EQ(options.strExpectPath, "e.bin");
    EXPECT_TRUE(options.bResetOnClose);
}

TEST(SimOptions, LargeF1FlashHasTwoKibPages)
{
    CSimOptions options;
    std::string strError;
    ASSERT_EQ(Parse({"--link", "x", "--flash-size", "262144"}, options, strError), EParse::Run) << strError;
    EXPECT_EQ(CBootloader(options.chip).Flash().PageSize(0), 2048u);
}

TEST(SimOptions, RefusesWhatCannotWork)
{
    std::vector<std::vector<std::string>> cases = {
        {},
        {"--link"},
        {"--link", "x", "--family", "f7"},
        {"--link", "x", "--flash-size", "0"},
        {"--link", "x", "--flash-size", "1000"},
        {"--link", "x", "--flash-size", "65536", "--page-size", "3000"},
        {"--link", "x", "--baud", "fast"},
        {"--link", "x", "--duration", "-1"},
        {"--link", "x", "--fault", "nack:nothing"},
        {"--link", "x", "--bogus"},
        {"--link", "x", "extra"},
        {"--link", "x", "--family", "h7", "--flash-size", "65536"},
        {"--link", "x", "--family", "l4", "--page-size", "2052", "--flash-size", "2052"},
        {"--link", "x", "--uid", "0011223344556677889900"},
        {"--link", "x", "--uid", "00112233445566778899aabg"},
        {"--link", "x", "--boot-lines", "dtr=reset"},
        {"--link", "x", "--boot-lines", "dtr=reset,dtr=boot0"},
        {"--link", "x", "--boot-lines", "dtr=reset,rts=boot1"},
    };
    for (const std::vector<std::string>& words : cases) {
        CSimOptions options;
        std::string strError;
        EXPECT_EQ(Parse(words, options, strError), EParse::Error) << (words.empty() ? "" : words.back());
        EXPECT_FALSE(strError.empty());
    }
}

TEST(SimOptions, HelpNamesEveryOption)
{
    CSimOptions options;
    std::string strError;
    EXPECT_EQ(Parse({"--help"}, options, strError), EParse::Help);
    std::string strUsage = SimUsage();
    for (const char* pszOption : {"--link", "--family", "--flash-size", "--page-size", "--no-timing", "--baud",
                                  "--erase-ms", "--page-erase-ms", "--reset-ms", "--duration", "--protected",
                                  "--reset-on-close", "--fault", "--stats", "--dump", "--trace", "--expect", "nack:",
                                  "silence:", "stray", "late-erase:", "flip:", "short:", "hangup:", "dead", "stuck:",
                                  "old:", "--uid", "--boot-lines", "invert-dtr", "get_checksum.init", "erase_calls",
                                  "blocks_written", "started_application", "entered_bootloader", "pid (\"0x0413\")", "uid ("})
        EXPECT_NE(strUsage.find(pszOption), std::string::npos) << pszOption;
    for (const CChipFamily* pFamily : ChipFamilies())
        EXPECT_NE(strUsage.find(std::string("      ") + pFamily->pszName + " "), std::string::npos) << pFamily->pszName;
}
}
