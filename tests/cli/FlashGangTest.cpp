// quorvel-flash on several ports at once and with a record, as a production
// line runs it: simulated chips on their own ptys, the record read back with
// SQLite, and two processes sharing one settings file and one record.
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "SqliteRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

class FlashGang : public testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir("gang");
        ASSERT_FALSE(m_strDir.empty());
        std::mt19937 random(7);
        std::vector<char> image(3000);
        for (char& c : image)
            c = static_cast<char>(random());
        std::ofstream(Path("image.bin"), std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

    // A chip in a folder of its own (each chip's link and statistics are named alike).
    std::unique_ptr<CSimulatedChip> StartChip(int nIndex, const std::string& strUid,
                                              const std::vector<std::string>& more = {})
    {
        const std::string strChipDir = Path("chip" + std::to_string(nIndex));
        std::filesystem::create_directory(strChipDir);
        std::vector<std::string> args{"--no-timing", "--uid", strUid, "--expect", Path("image.bin")};
        args.insert(args.end(), more.begin(), more.end());
        auto pChip = std::make_unique<CSimulatedChip>(strChipDir, args);
        EXPECT_TRUE(pChip->Ready());
        return pChip;
    }

    int Flash(std::vector<std::string> args, const std::string& strName, std::string& strOut)
    {
        args.insert(args.begin(), QUORVEL_FLASH);
        CChildProcess child(args, Path(strName + ".out"), Path(strName + ".err"));
        const int nExit = child.Wait(120s);
        strOut = ReadWholeFile(Path(strName + ".out")) + ReadWholeFile(Path(strName + ".err"));
        return nExit;
    }

    std::string Query(const std::string& strSql) { return SqliteRows(Path("record.db"), strSql); }

    std::string m_strDir;
};

TEST_F(FlashGang, FourChipsInOneRunEachWithARowOfItsUniqueId)
{
    const std::vector<std::string> uids = {"0000000000000000000000a1", "0000000000000000000000b2",
                                           "0000000000000000000000c3", "0000000000000000000000d4"};
    std::vector<std::unique_ptr<CSimulatedChip>> chips;
    std::vector<std::string> args = {Path("image.bin")};
    for (size_t i = 0; i < uids.size(); ++i) {
        chips.push_back(StartChip(static_cast<int>(i), uids[i]));
        args.push_back(chips.back()->Link());
    }
    args.insert(args.end(), {"--record", Path("record.db"), "--json", Path("summary.json"), "--ini", Path("Quorvel.ini")});

    std::string strOut;
    const int nExit = Flash(args, "gang", strOut);
    EXPECT_EQ(nExit, 0) << strOut;
    std::string strExpectedRows;
    for (size_t i = 0; i < chips.size(); ++i) {
        ASSERT_TRUE(chips[i]->Stop());
        EXPECT_EQ(chips[i]->Stat("flash_equals_expected"), "true") << chips[i]->Stats();
        // Off a terminal every line names its port.
        EXPECT_TRUE(Contains(strOut, chips[i]->Link() + ": 다운로드 완료!\n")) << strOut;
        strExpectedRows += chips[i]->Link() + "|1040|" + uids[i] + "|success|다운로드 완료!\n";
    }
    EXPECT_TRUE(Contains(strOut, "4/4 완료\n")) << strOut;
    EXPECT_EQ(Query("SELECT port, chip_pid, chip_uid, outcome, message FROM downloads ORDER BY port"), strExpectedRows);
    EXPECT_EQ(ReadWholeFile(Path("Quorvel.ini")), "[setup]\ncount=4\n");
    const std::string strJson = ReadWholeFile(Path("summary.json"));
    EXPECT_TRUE(Contains(strJson, "\"outcome\": \"success\",\n  \"exit_status\": 0,")) << strJson;
    for (const std::string& strUid : uids)
        EXPECT_TRUE(Contains(strJson, "\"chip_uid\": \"" + strUid + "\"}")) << strJson;
}

TEST_F(FlashGang, OnePortFailingFailsTheRunWhileTheOtherIsProgrammedAndBothAreRecorded)
{
    std::unique_ptr<CSimulatedChip> pChip = StartChip(0, "0102030405060708090a0b0c");
    std::string strOut;
    const int nExit = Flash({Path("image.bin"), pChip->Link(), Path("no-such-port"), "--record", Path("record.db"),
                             "--json", Path("summary.json")},
                            "gang", strOut);
    ASSERT_TRUE(pChip->Stop());
    EXPECT_EQ(nExit, 1) << strOut;
    EXPECT_EQ(pChip->Stat("flash_equals_expected"), "true") << pChip->Stats();
    EXPECT_TRUE(Contains(strOut, "1/2 완료\n")) << strOut;
    // The port that could not be opened says why, on its own line, not only in the summary.
    const std::string strPrefix = Path("no-such-port") + ": ";
    const size_t nReason = strOut.find("장치가 없습니다");
    ASSERT_NE(nReason, std::string::npos) << strOut;
    EXPECT_EQ(strOut.compare(strOut.rfind('\n', nReason) + 1, strPrefix.size(), strPrefix), 0) << strOut;
    EXPECT_EQ(Query("SELECT outcome, message, chip_uid FROM downloads ORDER BY outcome DESC"),
              "success|다운로드 완료!|0102030405060708090a0b0c\nfailure|포트를 열 수 없습니다!|NULL\n");
    const std::string strJson = ReadWholeFile(Path("summary.json"));
    EXPECT_TRUE(Contains(strJson, "\"outcome\": \"failure\",\n  \"exit_status\": 1,\n  \"status\": \"포트를 열 수 없습니다!\""))
        << strJson;

    // The report sums the record up: the day, and the failure by its text.
    const int nReport = Flash({"--report", Path("record.db")}, "report", strOut);
    EXPECT_EQ(nReport, 0) << strOut;
    EXPECT_TRUE(Contains(strOut, "        2        1        1        0        0\n")) << strOut;
    EXPECT_TRUE(Contains(strOut, "       1  포트를 열 수 없습니다!\n")) << strOut;
}

// Each port's entry says what its own chip's option bytes held, as a
// single-port run's summary does.
TEST_F(FlashGang, EachPortsEntryHasItsChipsProtection)
{
    std::unique_ptr<CSimulatedChip> chips[2] = {StartChip(0, "0000000000000000000000e1", {"--write-protect", "5,6"}),
                                                 StartChip(1, "0000000000000000000000e2")};
    std::string strOut;
    const int nExit = Flash({Path("image.bin"), chips[0]->Link(), chips[1]->Link(), "--check-protection", "--json",
                             Path("summary.json")},
                            "gang", strOut);
    EXPECT_EQ(nExit, 0) << strOut;
    for (auto& pChip : chips)
        ASSERT_TRUE(pChip->Stop());
    const std::string strJson = ReadWholeFile(Path("summary.json"));
    const size_t nFirst = strJson.find("{\"port\": \"" + chips[0]->Link() + "\"");
    const size_t nSecond = strJson.find("{\"port\": \"" + chips[1]->Link() + "\"");
    ASSERT_NE(nFirst, std::string::npos) << strJson;
    ASSERT_NE(nSecond, std::string::npos) << strJson;
    const std::string strEntries[2] = {strJson.substr(nFirst, nSecond - nFirst), strJson.substr(nSecond)};
    EXPECT_TRUE(Contains(strEntries[0], "\"protection\": {\"rdp\": 0, \"write_protected\": [5, 6]}")) << strJson;
    EXPECT_TRUE(Contains(strEntries[1], "\"protection\": {\"rdp\": 0, \"write_protected\": []}")) << strJson;
}

// Two quorvel-flash processes counting into one settings file and recording
// into one record: nothing is lost.
TEST_F(FlashGang, TwoProcessesOnOneSettingsFileAndOneRecordLoseNothing)
{
    constexpr int RUNS = 6;
    {
        std::ofstream(Path("Quorvel.ini")) << "[setup]\ncount=40\n";
    }
    std::unique_ptr<CSimulatedChip> chips[2] = {StartChip(0, "00000000000000000000000a"),
                                                 StartChip(1, "00000000000000000000000b")};
    int failures[2] = {0, 0};
    std::string outputs[2];     // the failed runs'
    std::vector<std::thread> lines;
    for (int n = 0; n < 2; ++n) {
        lines.emplace_back([&, n] {
            for (int i = 0; i < RUNS; ++i) {
                std::string strOut;
                if (Flash({Path("image.bin"), chips[n]->Link(), "--ini", Path("Quorvel.ini"), "--record",
                           Path("record.db")},
                          "line" + std::to_string(n), strOut) != 0) {
                    ++failures[n];
                    outputs[n] += strOut;
                }
            }
        });
    }
    for (std::thread& line : lines)
        line.join();
    EXPECT_EQ(failures[0] + failures[1], 0) << outputs[0] << outputs[1];
    EXPECT_EQ(ReadWholeFile(Path("Quorvel.ini")), "[setup]\ncount=" + std::to_string(40 + 2 * RUNS) + "\n");
    EXPECT_EQ(Query("SELECT chip_uid, count(*) FROM downloads WHERE outcome = 'success' GROUP BY chip_uid ORDER BY 1"),
              "00000000000000000000000a|6\n00000000000000000000000b|6\n");
}

}  // namespace
