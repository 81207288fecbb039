#include "cli/FlashArguments.h"

#include "link/BaudRate.h"
#include "link/PortName.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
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

// A rate from 1200 to 4000000 or auto, in either form; none given leaves it to the settings.
TEST(FlashArguments, TheLineRateIsAStandardRateOrAuto)
{
    const struct
    {
        std::vector<const char*> words;
        std::optional<uint32_t> baud;
        bool bRefused;
    } cases[] = {
        {{}, std::nullopt, false},
        {{"--baud", "921600"}, 921600u, false},
        {{"--baud=500000"}, 500000u, false},
        {{"--baud=auto"}, AUTO_BAUD, false},
        {{"--baud", "9600"}, 9600u, false},
        {{"--baud=250000"}, 250000u, false},
        {{"--baud=4000000"}, 4000000u, false},
        {{"--baud=4000001"}, std::nullopt, true},
        {{"--baud=1199"}, std::nullopt, true},
        {{"--baud=fast"}, std::nullopt, true},
        {{"--baud=-115200"}, std::nullopt, true},
        {{"--baud="}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"quorvel-flash"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        argv.insert(argv.end(), {"fw.bin", "COM3"});
        CFlashArguments args;
        std::string strError;
        const EParseResult eResult = ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), args, strError);
        SCOPED_TRACE(c.words.empty() ? "none" : c.words.back());
        EXPECT_EQ(eResult, c.bRefused ? EParseResult::Refused : EParseResult::Run) << strError;
        if (!c.bRefused) {
            EXPECT_EQ(args.baud, c.baud);
        }
    }
}

TEST(FlashArguments, SwitchesValuesAndTheLastWordWins)
{
    CFlashArguments args;
    std::string strError;
    ASSERT_EQ(Parse({"--no-verify", "--protect", "--unlock", "--run", "--run", "--no-run", "--json=out.json", "--ini",
                     "q.ini", "--map", "com2=/dev/ttyUSB0", "--erase", "all", "--", "-odd.bin", "/dev/pts/7"},
                    args, strError),
              EParseResult::Run)
        << strError;
    EXPECT_EQ(args.bVerify, 0);
    EXPECT_EQ(args.bProtect, 1);
    EXPECT_EQ(args.bUnlock, 1);
    EXPECT_EQ(args.bRunTarget, 0);
    EXPECT_EQ(args.bEraseAll, 1);
    EXPECT_EQ(args.strJsonPath, "out.json");
    EXPECT_EQ(args.strIniPath, "q.ini");
    ASSERT_EQ(args.portMap.size(), 1u);
    EXPECT_EQ(args.portMap[0].first, "COM2");
    EXPECT_EQ(args.portMap[0].second, "/dev/ttyUSB0");
    EXPECT_EQ(args.strImage, "-odd.bin");
    EXPECT_EQ(args.strPort, "/dev/pts/7");
}

TEST(FlashArguments, OptionByteSwitches)
{
    const struct
    {
        std::vector<const char*> words;
        int bCheck, bUnprotect, bProtect, bBootFromPin;
    } cases[] = {
        // -1: unset, the chip's bootloader version decides.
        {{}, -1, 0, 0, 0},
        {{"--check-protection"}, 1, 0, 0, 0},
        {{"--no-check-protection"}, 0, 0, 0, 0},
        {{"--unprotect-write", "--protect-write"}, -1, 1, 1, 0},
        {{"--boot-from-pin", "--protect-write", "--no-protect-write"}, -1, 0, 0, 1},
        {{"--check-protection", "--no-check-protection", "--no-boot-from-pin", "--no-unprotect-write"}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"quorvel-flash"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        argv.push_back("fw.bin");
        argv.push_back("COM1");
        CFlashArguments args;
        std::string strError;
        ASSERT_EQ(ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), args, strError), EParseResult::Run)
            << strError;
        EXPECT_EQ(args.bCheckProtection, c.bCheck);
        EXPECT_EQ(args.bUnprotectWrite, c.bUnprotect);
        EXPECT_EQ(args.bProtectWrite, c.bProtect);
        EXPECT_EQ(args.bBootFromPin, c.bBootFromPin);
    }
}

TEST(FlashArguments, LoaderPackingAndItsFastestRate)
{
    const struct
    {
        std::vector<const char*> words;
        bool bRefused;
        int bPack;
        uint32_t nMaxBaud;
    } cases[] = {
        {{}, false, 1, 3000000},
        {{"--no-loader-pack"}, false, 0, 3000000},
        {{"--no-loader-pack", "--loader-pack", "--loader-baud=1000000"}, false, 1, 1000000},
        {{"--loader-baud", "2000000"}, false, 1, 2000000},
        {{"--loader-baud", "115200"}, false, 1, 115200},
        {{"--loader-baud=4000000"}, true, 0, 0},
        {{"--loader-baud=57600"}, true, 0, 0},
        {{"--loader-baud=auto"}, true, 0, 0},
        {{"--loader-baud=fast"}, true, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"quorvel-flash"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        argv.insert(argv.end(), {"fw.bin", "COM1"});
        CFlashArguments args;
        std::string strError;
        SCOPED_TRACE(c.words.empty() ? "none" : c.words.back());
        ASSERT_EQ(ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), args, strError),
                  c.bRefused ? EParseResult::Refused : EParseResult::Run)
            << strError;
        if (c.bRefused) {
            EXPECT_NE(strError.find("--loader-baud"), std::string::npos) << strError;
            continue;
        }
        EXPECT_EQ(args.bLoaderPack, c.bPack);
        EXPECT_EQ(args.nLoaderMaxBaud, c.nMaxBaud);
    }
}

// The wiring gives both sequences; an explicit one replaces its own, in
// whichever order the options come.
TEST(FlashArguments, BootLinesFromTheWiringAndExplicitSteps)
{
    CFlashArguments args;
    std::string strError;
    ASSERT_EQ(Parse({"--exit-seq=rts=0,dtr=1,wait=30,dtr=0", "--boot-lines", "dtr=reset,rts=boot0,invert-rts", "fw.bin",
                     "COM1", "--run"},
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
        {"", "COM1"},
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
        {"fw.bin", "COM1", "--erase"},
        {"fw.bin", "COM1", "--erase=some"},
        {"fw.bin", "COM1", "--erase-all"},
        {"fw.bin", "COM1", "/dev/ttyUSB0", "com1"},
        {"fw.bin", "COM1", "--record"},
        {"--report", "record.db", "fw.bin"},
        {"fw.bin", "COM1", "--boot-lines", "dtr=reset"},
        {"fw.bin", "COM1", "--boot-lines=dtr=reset,rts=reset"},
        {"fw.bin", "COM1", "--enter-seq=dtr=1,wait=soon"},
        {"fw.bin", "COM1", "--exit-seq", "rts=2"},
        {"fw.bin", "COM1", "--enter-seq=wait=4294967296"},
        {"fw.bin", "COM1", "--enter-seq=dtr=1,wait=6000,wait=6000"},
        // The exit sequence is used only to start the program.
        {"fw.bin", "COM1", "--exit-seq=dtr=0"},
        {"fw.bin", "COM1", "--run", "--no-run", "--exit-seq=dtr=0"},
        {"fw.bin", "COM1", "--boot-lines=dtr=reset,rts=boot0", "--exit-seq=dtr=0"},
        // A block is kept and given back for the plant's server only.
        {"fw.bin", "COM1", "--reserve-serials=5"},
        {"fw.bin", "COM1", "--record=line.db", "--reserve-serials=5"},
        {"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials="},
        {"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials=-1"},
        {"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials=10001"},
        {"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials=+5"},
        {"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials=5x"},
        {"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials= 5"},
        {"--return-serials"},
        {"--return-serials", "--record=line.db"},
        {"--return-serials", "--record=postgresql://db/q", "fw.bin"},
        {"--return-serials", "--record=postgresql://db/q", "fw.bin", "COM1"},
        {"--return-serials", "--record=postgresql://db/q", "--reserve-serials=5"},
        {"--return-serials", "--record=postgresql://db/q", "--report=postgresql://db/q"},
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

TEST(FlashArguments, SeveralPortsInOrderAndTheRecord)
{
    CFlashArguments args;
    std::string strError;
    ASSERT_EQ(Parse({"fw.bin", "com2", "/dev/ttyUSB0", "--record", "line.db", "COM3"}, args, strError), EParseResult::Run)
        << strError;
    EXPECT_EQ(args.ports, (std::vector<std::string>{"COM2", "/dev/ttyUSB0", "COM3"}));
    EXPECT_EQ(args.strPort, "COM2");
    EXPECT_EQ(args.strRecordPath, "line.db");

    CFlashArguments report;
    ASSERT_EQ(Parse({"--report=line.db"}, report, strError), EParseResult::Run) << strError;
    EXPECT_EQ(report.strReportPath, "line.db");
    EXPECT_TRUE(report.ports.empty());

    CFlashArguments central;
    ASSERT_EQ(Parse({"fw.bin", "COM1", "--record", "postgresql://db.plant/quorvel", "--journal=/var/lib/q/j.db"},
                    central, strError), EParseResult::Run) << strError;
    EXPECT_EQ(central.strRecordPath, "postgresql://db.plant/quorvel");
    EXPECT_EQ(central.strJournalPath, "/var/lib/q/j.db");
}

TEST(FlashArguments, TheSerialAndItsProductAreTakenAsGiven)
{
    CFlashArguments args;
    std::string strError;
    ASSERT_EQ(Parse({"--serial", "0x0803F800,KR%08u", "fw.bin", "COM1", "--product=KR-1"}, args, strError),
              EParseResult::Run)
        << strError;
    EXPECT_EQ(args.strSerial, "0x0803F800,KR%08u");
    EXPECT_EQ(args.strProduct, "KR-1");
    EXPECT_EQ(args.ports, std::vector<std::string>{"COM1"});
    CFlashArguments none;
    EXPECT_EQ(Parse({"fw.bin", "COM1", "--serial"}, none, strError), EParseResult::Refused);
    EXPECT_EQ(strError, "--serial wants a value");
}

// The block's size in either form; giving it back is a command of its own.
TEST(FlashArguments, TheSerialsBlockIsReservedAndGivenBackWithTheServer)
{
    const struct
    {
        std::vector<const char*> words;
        std::optional<int> reserve;
        int bReturn;
        size_t nPorts;
    } cases[] = {
        {{"fw.bin", "COM1", "--record", "postgresql://db/q"}, std::nullopt, 0, 1},
        {{"fw.bin", "COM1", "--record", "postgresql://db/q", "--reserve-serials=5"}, 5, 0, 1},
        {{"--reserve-serials", "10000", "fw.bin", "COM1", "COM2", "--record=postgres://db/q"}, 10000, 0, 2},
        {{"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials=0"}, 0, 0, 1},
        {{"fw.bin", "COM1", "--record=postgresql://db/q", "--reserve-serials=7", "--reserve-serials=007"}, 7, 0, 1},
        {{"--return-serials", "--record", "postgresql://db/q", "--journal=j.db", "--product=KR-1"}, std::nullopt, 1, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"quorvel-flash"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        CFlashArguments args;
        std::string strError;
        SCOPED_TRACE(c.words.back());
        ASSERT_EQ(ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), args, strError), EParseResult::Run)
            << strError;
        EXPECT_EQ(args.reserveSerials, c.reserve);
        EXPECT_EQ(args.bReturnSerials, c.bReturn);
        EXPECT_EQ(args.ports.size(), c.nPorts);
    }
}

// One rule for COM names, as a port and as a --map key: "" means refused.
TEST(FlashArguments, ComNamesAreCom1ToCom256AsPortAndAsMapKey)
{
    const struct
    {
        const char* pszName;
        const char* pszAs;
    } cases[] = {
        {"COM1", "COM1"},   {"com12", "COM12"}, {"Com256", "COM256"}, {"COM257", ""}, {"COM999", ""},
        {"COM1000", ""},    {"COM0", ""},       {"COM01", ""},        {"COM", ""},    {"COM1a", ""},
        {"COM-1", ""},      {"COM 1", ""},      {"LPT1", ""},         {"", ""},
    };
    for (const auto& c : cases) {
        const std::string strAs = c.pszAs;
        CFlashArguments args;
        std::string strError;
        EXPECT_EQ(Parse({"fw.bin", c.pszName}, args, strError), strAs.empty() ? EParseResult::Refused : EParseResult::Run)
            << c.pszName;
        EXPECT_EQ(args.strPort, strAs) << c.pszName;

        const std::string strMap = std::string(c.pszName) + "=/dev/ttyUSB0";
        CFlashArguments mapped;
        EXPECT_EQ(Parse({"--map", strMap.c_str(), "fw.bin", "COM1"}, mapped, strError),
                  strAs.empty() ? EParseResult::Refused : EParseResult::Run)
            << strMap;
        if (!strAs.empty() && mapped.portMap.size() == 1) {
            EXPECT_EQ(mapped.portMap[0].first, strAs) << strMap;
        }
    }
}

// A path is a port as it is, but never a --map key: such a map would be
// ignored and the port fall back to its default device.
TEST(FlashArguments, MapThatIsNotComEqualsPathIsRefusedWithTheReason)
{
    const std::vector<const char*> cases = {"C/=x", "/dev/ttyS0=/dev/ttyUSB0", "./pty=x", "=x", "COM1", "COM1=", "COM300=x"};
    for (const char* pszMap : cases) {
        CFlashArguments args;
        std::string strError;
        EXPECT_EQ(Parse({"fw.bin", "COM1", "--map", pszMap}, args, strError), EParseResult::Refused) << pszMap;
        EXPECT_NE(strError.find(pszMap), std::string::npos) << strError;
        EXPECT_TRUE(args.portMap.empty()) << pszMap;
    }
    CFlashArguments args;
    std::string strError;
    EXPECT_EQ(Parse({"fw.bin", "C/"}, args, strError), EParseResult::Run) << "a relative path as port";
    EXPECT_EQ(args.strPort, "C/");
}

TEST(FlashArguments, HelpStatesTheComNamesAccepted)
{
    const std::string strRange = "COM" + std::to_string(COM_PORT_FIRST) + "..COM" + std::to_string(COM_PORT_LAST);
    EXPECT_NE(std::string(g_pszFlashUsage).find(strRange), std::string::npos) << g_pszFlashUsage;
}

// What the help says of the files, of the signals and of the exit statuses is what the program does.
TEST(FlashArguments, HelpNamesTheFilesTakenAndTheSignalsThatStop)
{
    const std::string strUsage = g_pszFlashUsage;
    for (const char* pszPart : {"Intel HEX", "Motorola S-record file (S19/S28/S37)", "or else a binary", "SIGHUP", "SIGALRM",
                                "SIGUSR1 and SIGUSR2 are ignored", "129", "\"interrupted\"", "does not fit the chip",
                                "--record file could not be opened"})
        EXPECT_NE(strUsage.find(pszPart), std::string::npos) << pszPart << "\n" << strUsage;
    EXPECT_EQ(strUsage.find("raw binary"), std::string::npos) << "record files are not written raw";
}

}  // namespace
