// quorvel-flash recording into a plant's PostgreSQL server (started for the
// test): four simulated chips in one run, each row in the station's journal
// and on the server by the time the program has ended, and the report read
// from the server.
#include "../store/PlantServer.h"
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "SqliteRows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using namespace std::chrono_literals;
using FlashPlant = PlantServer;

TEST_F(FlashPlant, FourChipsInOneRunReachTheServerBeforeTheProgramEnds)
{
    std::mt19937 random(7);
    std::vector<char> image(3000);
    for (char& c : image)
        c = static_cast<char>(random());
    const std::string strImage = m_strDir + "/image.bin";
    std::ofstream(strImage, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

    std::vector<std::unique_ptr<CSimulatedChip>> chips;
    std::vector<std::string> args = {QUORVEL_FLASH, strImage};
    for (int i = 0; i < 4; ++i) {
        const std::string strChipDir = m_strDir + "/chip" + std::to_string(i);
        std::filesystem::create_directory(strChipDir);
        chips.push_back(std::make_unique<CSimulatedChip>(
            strChipDir, std::vector<std::string>{"--no-timing", "--uid", "0000000000000000000000a" + std::to_string(i),
                                                 "--expect", strImage}));
        ASSERT_TRUE(chips.back()->Ready());
        args.push_back(chips.back()->Link());
    }
    args.insert(args.end(), {"--record", m_strUri, "--journal", m_strDir + "/journal.db"});
    CChildProcess flash(args, m_strDir + "/flash.out", m_strDir + "/flash.err");
    ASSERT_EQ(flash.Wait(120s), 0) << ReadWholeFile(m_strDir + "/flash.err");

    EXPECT_EQ(SqliteRows(m_strDir + "/journal.db", "SELECT count(*), (SELECT upto FROM forward_mark) FROM downloads"),
              "4|4\n");
    EXPECT_EQ(Central("SELECT chip_uid, outcome, tool_version FROM downloads ORDER BY chip_uid"),
              "0000000000000000000000a0|success|1.1.0\n0000000000000000000000a1|success|1.1.0\n"
              "0000000000000000000000a2|success|1.1.0\n0000000000000000000000a3|success|1.1.0\n");

    CChildProcess report({QUORVEL_FLASH, "--report", m_strUri, "--journal", m_strDir + "/journal.db"},
                         m_strDir + "/report.out", m_strDir + "/report.err");
    ASSERT_EQ(report.Wait(60s), 0) << ReadWholeFile(m_strDir + "/report.err");
    EXPECT_NE(ReadWholeFile(m_strDir + "/report.out").find("합계              4        4        0        0"),
              std::string::npos)
        << ReadWholeFile(m_strDir + "/report.out");
}

}  // namespace
