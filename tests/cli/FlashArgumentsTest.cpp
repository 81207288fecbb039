#include "cli/FlashArguments.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

EParseResult Parse(std::initializer_list<const char*> words, CFlashArguments& args, std::string& strError)
{
    std::vector<const char*> argv{"quorvel-flash"};
    argv.insert(argv.end(), words);
    return ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), args, strError);
}

TEST(FlashArguments, DefaultsAreTheWindowsOptions)
{
    CFlashArguments args;
    std::string strError;
    ASSERT_EQ(Parse({"fw.bin", "com3"}, args, strError), EParseResult::Run) << strError;
    EXPECT_EQ(args.strImage, "fw.bin");
    EXPECT_EQ(args.strPort, "COM3");
    EXPECT_EQ(args.bVerify, 1);
    EXPECT_EQ(args.bProtect, 0);
    EXPECT_EQ(args.bUnlock, 0);
    EXPECT_EQ(args.bRunTarget, 0);
    EXPECT_TRUE(args.strJsonPath.empty());
    EXPECT_TRUE(args.strIniPath.empty());
}

TEST(FlashArguments, SwitchesValuesAndTheLastWordWins)
{
    CFlashArguments args;
    std::string strError;
    ASSERT_EQ(Parse({"--no-verify", "--protect", "--unlock", "--run", "--run", "--no-run", "--json=out.json", "--ini",
                     "q.ini", "--map", "com2=/dev/ttyUSB0", "--", "-odd.bin", "/dev/pts/7"},
                    args, strError),
              EParseResult::Run)
        << strError;
    EXPECT_EQ(args.bVerify, 0);
    EXPECT_EQ(args.bProtect, 1);
    EXPECT_EQ(args.bUnlock, 1);
    EXPECT_EQ(args.bRunTarget, 0);
    EXPECT_EQ(args.strJsonPath, "out.json");
    EXPECT_EQ(args.strIniPath, "q.ini");
    ASSERT_EQ(args.portMap.size(), 1u);
    EXPECT_EQ(args.portMap[0].first, "COM2");
    EXPECT_EQ(args.portMap[0].second, "/dev/ttyUSB0");
    EXPECT_EQ(args.strImage, "-odd.bin");
    EXPECT_EQ(args.strPort, "/dev/pts/7");
}

// The wiring gives both sequences; an explicit one replaces its own, in
// whichever order the options come.
TEST(FlashArguments, BootLinesFromTheWiringAndExplicitSteps)
{
    CFlashArguments args;
    std::string strError;
    ASSERT_EQ(Parse({"--exit-seq=rts=0,dtr=1,wait=30,dtr=0", "--boot-lines", "dtr=reset,rts=boot0,invert-rts", "fw.bin",
                     "COM1"},
                    args, strError),
              EParseResult::Run)
        << strError;
    EXPECT_EQ(CBootLinePlan::Describe(args.bootLines.EnterSteps()), "rts=0,dtr=1,wait=50,dtr=0,wait=100");
    EXPECT_EQ(CBootLinePlan::Describe(args.bootLines.ExitSteps()), "rts=0,dtr=1,wait=30,dtr=0");

    CFlashArguments none;
    ASSERT_EQ(Parse({"fw.bin", "COM1"}, none, strError), EParseResult::Run);
    EXPECT_TRUE(none.bootLines.Empty());
}

TEST(FlashArguments, HelpAndVersionWinOverEverythingElse)
{
    CFlashArguments args;
    std::string strError;
    EXPECT_EQ(Parse({"--help"}, args, strError), EParseResult::Help);
    EXPECT_EQ(Parse({"fw.bin", "-h"}, args, strError), EParseResult::Help);
    EXPECT_EQ(Parse({"--version"}, args, strError), EParseResult::Version);
    EXPECT_EQ(Parse({"-V", "--bogus"}, args, strError), EParseResult::Version);
}

TEST(FlashArguments, RefusesWhatItCannotUse)
{
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"fw.bin"},
        {"fw.bin", "COM1", "extra"},
        {"--bogus", "fw.bin", "COM1"},
        {"fw.bin", "LPT1"},
        {"fw.bin", "COM0"},
        {"fw.bin", "COMX"},
        {"fw.bin", "ttyUSB0"},
        {"fw.bin", "COM1", "--json"},
        {"fw.bin", "COM1", "--json="},
        {"fw.bin", "COM1", "--map", "COM1"},
        {"fw.bin", "COM1", "--map", "LPT1=/dev/x"},
        {"fw.bin", "COM1", "--map", "COM1="},
        {"fw.bin", "COM1", "--verify=no"},
        {"fw.bin", "COM1", "--boot-lines", "dtr=reset"},
        {"fw.bin", "COM1", "--boot-lines=dtr=reset,rts=reset"},
        {"fw.bin", "COM1", "--enter-seq=dtr=1,wait=soon"},
        {"fw.bin", "COM1", "--exit-seq", "rts=2"},
    };
    for (const auto& words : cases) {
        std::vector<const char*> argv{"quorvel-flash"};
        argv.insert(argv.end(), words.begin(), words.end());
        CFlashArguments args;
        std::string strError;
        EXPECT_EQ(ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), args, strError), EParseResult::Refused)
            << "argument " << argv.size() - 1;
        EXPECT_FALSE(strError.empty());
    }
}

TEST(FlashArguments, PortNames)
{
    EXPECT_EQ(NormalisePortName("COM1"), "COM1");
    EXPECT_EQ(NormalisePortName("com12"), "COM12");
    EXPECT_EQ(NormalisePortName("./pty"), "./pty");
    EXPECT_EQ(NormalisePortName("/dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(NormalisePortName("COM"), "");
    EXPECT_EQ(NormalisePortName("COM01"), "");
    EXPECT_EQ(NormalisePortName("COM1a"), "");
}

}  // namespace
