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

// Fifty runs of quorvel-flash on one board; the server is stopped after the
// 15th and started again before the 36th. Every run exits 0 (its row is in
// the journal), none says its row reached the server unless the server has
// it and every row before it, and in the end every row is there once, in the
// station's order.
TEST_F(FlashPlant, AServerStoppedInTheMiddleOfFiftyDownloadsGetsEveryRowOnceAndInOrder)
{
    std::mt19937 random(11);
    std::vector<char> image(1000);
    for (char& c : image)
        c = static_cast<char>(random());
    const std::string strImage = m_strDir + "/image.bin";
    std::ofstream(strImage, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    CSimulatedChip chip(m_strDir, {"--no-timing", "--reset-on-close", "--expect", strImage});
    ASSERT_TRUE(chip.Ready());
    const std::string strJournal = m_strDir + "/journal.db";
    const std::string strJson = m_strDir + "/summary.json";

    bool bServerUp = true;
    for (int i = 1; i <= 50; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        if (i == 16) {
            ASSERT_TRUE(s_pServer->Stop());
            bServerUp = false;
        }
        if (i == 36) {
            ASSERT_TRUE(s_pServer->Start());
            bServerUp = true;
        }
        CChildProcess flash({QUORVEL_FLASH, strImage, chip.Link(), "--record", m_strUri, "--journal", strJournal,
                             "--json", strJson},
                            m_strDir + "/flash.out", m_strDir + "/flash.err");
        ASSERT_EQ(flash.Wait(60s), 0) << ReadWholeFile(m_strDir + "/flash.err");
        const std::string strOut = ReadWholeFile(m_strDir + "/flash.out");
        const std::string strSummary = ReadWholeFile(strJson);
        EXPECT_EQ(SqliteRows(strJournal, "SELECT count(*) FROM downloads"), std::to_string(i) + "\n")
            << "kept in the journal before the run ended";
        if (bServerUp) {
            EXPECT_NE(strSummary.find("\"forwarded\": true"), std::string::npos) << strSummary;
            EXPECT_NE(strSummary.find("\"rows_waiting\": 0"), std::string::npos) << strSummary;
            EXPECT_NE(strOut.find("중앙 기록: 전송 완료\n"), std::string::npos) << strOut;
            EXPECT_EQ(Central("SELECT count(*), max(station_seq) FROM downloads"),
                      std::to_string(i) + "|" + std::to_string(i) + "\n")
                << "said to have reached the server: it is there, with every row before it";
        } else {
            const std::string strWaiting = std::to_string(i - 15);
            EXPECT_NE(strSummary.find("\"forwarded\": false"), std::string::npos) << strSummary;
            EXPECT_NE(strSummary.find("\"rows_waiting\": " + strWaiting), std::string::npos) << strSummary;
            EXPECT_NE(strOut.find("중앙 기록: 전송 안 됨 (대기 " + strWaiting + "건)\n"), std::string::npos) << strOut;
        }
        EXPECT_NE(strOut.find("다운로드 완료!\n"), std::string::npos) << strOut;
        if (i == 20) {
            // The server's figures cannot be read; the station's own can.
            CChildProcess report({QUORVEL_FLASH, "--report", m_strUri, "--journal", strJournal},
                                 m_strDir + "/report.out", m_strDir + "/report.err");
            EXPECT_EQ(report.Wait(60s), 1);
            EXPECT_NE(ReadWholeFile(m_strDir + "/report.err").find("전송 대기: 5건\n"), std::string::npos)
                << ReadWholeFile(m_strDir + "/report.err");
        }
    }
    EXPECT_EQ(SqliteRows(strJournal, "SELECT count(*), (SELECT upto FROM forward_mark) FROM downloads"), "50|50\n");
    EXPECT_EQ(Central("SELECT count(*), count(DISTINCT row_uid), count(DISTINCT chip_uid) FROM downloads"),
              "50|50|1\n");
    EXPECT_EQ(Central("SELECT string_agg(station_seq::text, ',' ORDER BY id) FROM downloads"), Sequence(1, 50));
    EXPECT_EQ(Central("SELECT bool_and(a.started_at < b.started_at) FROM downloads a JOIN downloads b"
                      " ON b.station_seq = a.station_seq + 1"),
              "t\n");

    // The report says what waits on this station: nothing now.
    CChildProcess report({QUORVEL_FLASH, "--report", m_strUri, "--journal", strJournal}, m_strDir + "/report.out",
                         m_strDir + "/report.err");
    ASSERT_EQ(report.Wait(60s), 0) << ReadWholeFile(m_strDir + "/report.err");
    EXPECT_NE(ReadWholeFile(m_strDir + "/report.out").find("전송 대기: 0건\n"), std::string::npos)
        << ReadWholeFile(m_strDir + "/report.out");
}

}  // namespace
