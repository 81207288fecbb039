// A sparse image (code, a stretch of 0xFF, code) through quorvel-flash into
// the simulated chip: its blank blocks are never written, the flash ends up
// byte-exact, and a flash cell that does not erase inside the blank stretch
// is still caught by the verify: by the read-back where the chip has no
// Get Checksum, by the CRC and then the read-back where it has. So is old
// data in a sector the image leaves blank whose blank check read wrong.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace
{
using namespace std::chrono_literals;

constexpr uint32_t K = 1024;

// The count of a command in the statistics' "frames" ("0" when it never came).
std::string FrameCount(const std::string& strStats, const std::string& strCommand)
{
    const size_t nFrames = strStats.find("\"frames\": {");
    const size_t nEnd = strStats.find('}', nFrames);
    const size_t nKey = strStats.find("\"" + strCommand + "\": ", nFrames);
    if (nFrames == std::string::npos || nKey == std::string::npos || nKey > nEnd)
        return "0";
    const size_t nStart = nKey + strCommand.size() + 4;
    return strStats.substr(nStart, strStats.find_first_of(",}", nStart) - nStart);
}

struct CSparseCase
{
    const char* pszName;
    const char* pszFamily;
    const char* pszFaults;      // "" for none, else separated by blanks
    int nExit;
    const char* pszText;        // the last status
    const char* pszWrites;      // Write Memory commands
    const char* pszReads;       // Read Memory commands
    const char* pszChecksums;   // Get Checksum commands
    const char* pszErased;      // the statistics' erase calls
};

void PrintTo(const CSparseCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// 16 KiB of code, 16 KiB of 0xFF, 16 KiB of code: 128 blocks written, 192 in the image.
// Offset 20000 lies in the blank stretch, in its 15th block, the image's 79th.
// Every download reads the flash-size register once, and the option bytes
// once: the G0's and F4's (bootloader 3.x) after identification, the F1's
// only after its verify failed.
// F1: global erase, every block read back. G0 (2 KiB pages, Get Checksum):
// the blank pages are asked for their CRC before the erase and left alone,
// the verify is one CRC; with the stuck cell the first CRC differs, the
// read-back of the blank stretch finds it, its pages are erased too, the
// verify's CRC differs and its read-back ends at the 79th block. F4 (16 KiB
// sectors, no Get Checksum): sector 1 is the blank stretch and holds an old
// 0xFE at 0x08004080; the blank check's first read (the third of the run,
// after the option bytes') comes back with that bit flipped, all 0xFF, so
// sector 1 is not erased,
// and the verify's read-back finds the 0xFE in the image's 65th block.
const CSparseCase g_cases[] = {
    {"F1", "f1", "", 0, "다운로드 완료!", "128", "193", "0", "[{\"what\": \"mass\", \"pages\": []}]"},
    {"F1CellThatDoesNotErase", "f1", "stuck:20000", 1, "비교 오류!", "128", "81", "0",
     "[{\"what\": \"mass\", \"pages\": []}]"},
    {"G0", "g0", "", 0, "다운로드 완료!", "128", "2", "2",
     "[{\"what\": \"pages\", \"pages\": [0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23]}]"},
    {"G0CellThatDoesNotErase", "g0", "stuck:20000", 1, "비교 오류!", "128", "96", "2",
     "[{\"what\": \"pages\", \"pages\": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "
     "20, 21, 22, 23]}]"},
    {"F4OldDataFoundBlankByACorruptedRead", "f4", "old:16512:254 flip:3", 1, "비교 오류!", "128", "131", "0",
     "[{\"what\": \"pages\", \"pages\": [0, 2]}]"},
};

class CSparseImage : public testing::TestWithParam<CSparseCase>
{
protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir("sparse");
        ASSERT_FALSE(m_strDir.empty());
        std::mt19937 random(48);
        for (uint32_t i = 0; i < 48 * K; ++i)
            m_image.push_back(i >= 16 * K && i < 32 * K ? 0xFF : static_cast<uint8_t>(random()));
        std::ofstream(Path("sparse.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(m_image.data()), static_cast<std::streamsize>(m_image.size()));
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

    std::string m_strDir;
    std::vector<uint8_t> m_image;
};
}

TEST_P(CSparseImage, BlankBlocksAreNeverWrittenAndTheVerifyStillCoversThem)
{
    const CSparseCase& c = GetParam();
    std::vector<std::string> options{"--no-timing", "--family", c.pszFamily, "--expect", Path("sparse.bin")};
    std::istringstream faults(c.pszFaults);
    for (std::string strFault; faults >> strFault;)
        options.insert(options.end(), {"--fault", strFault});
    CSimulatedChip chip(m_strDir, options);
    ASSERT_TRUE(chip.Ready());

    CChildProcess flash({QUORVEL_FLASH, Path("sparse.bin"), chip.Link()}, Path("out.txt"), Path("err.txt"));
    const int nExit = flash.Wait(120s);
    ASSERT_TRUE(chip.Stop());
    const std::string strOut = ReadWholeFile(Path("out.txt"));
    EXPECT_EQ(nExit, c.nExit) << strOut;
    EXPECT_NE(strOut.rfind(c.pszText), std::string::npos) << strOut;
    EXPECT_EQ(chip.Stat("flash_equals_expected"), *c.pszFaults ? "false" : "true");
    EXPECT_EQ(chip.Stat("blocks_written"), c.pszWrites) << chip.Stats();
    EXPECT_EQ(FrameCount(chip.Stats(), "write"), c.pszWrites) << chip.Stats();
    EXPECT_EQ(FrameCount(chip.Stats(), "read"), c.pszReads) << chip.Stats();
    EXPECT_EQ(FrameCount(chip.Stats(), "get_checksum"), c.pszChecksums) << chip.Stats();
    EXPECT_NE(chip.Stats().find(std::string("\"erase_calls\": ") + c.pszErased), std::string::npos) << chip.Stats();
}

INSTANTIATE_TEST_SUITE_P(Chips, CSparseImage, testing::ValuesIn(g_cases),
                         [](const auto& info) { return std::string(info.param.pszName); });
