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
#include <set>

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

// A board flashed again at another station keeps the number the server
// bound to its chip; the next board gets the next one; the bytes are in flash.
TEST_F(FlashPlant, AChipFlashedAgainAtAnotherStationKeepsItsSerial)
{
    const std::string strImage = m_strDir + "/image.bin";
    std::ofstream(strImage, std::ios::binary) << std::string(1000, '\x5A');
    std::vector<std::unique_ptr<CSimulatedChip>> chips;
    for (const char* pszUid : {"0000000000000000000000c1", "0000000000000000000000c2"}) {
        const std::string strChipDir = m_strDir + "/" + pszUid;
        std::filesystem::create_directory(strChipDir);
        chips.push_back(std::make_unique<CSimulatedChip>(
            strChipDir, std::vector<std::string>{"--no-timing", "--reset-on-close", "--family", "l4", "--flash-size",
                                                 "16384", "--uid", pszUid, "--dump", strChipDir + "/flash.bin"}));
        ASSERT_TRUE(chips.back()->Ready());
    }
    const auto flash = [&](const std::string& strStation, const CSimulatedChip& chip) {
        CChildProcess process({QUORVEL_FLASH, strImage, chip.Link(), "--record", m_strUri, "--journal",
                               m_strDir + "/" + strStation + ".db", "--serial", "0x08000800,KR%08u", "--product",
                               "KR-1"},
                              m_strDir + "/flash.out", m_strDir + "/flash.err");
        return process.Wait(60s);
    };
    ASSERT_EQ(flash("a", *chips[0]), 0) << ReadWholeFile(m_strDir + "/flash.err");
    ASSERT_EQ(flash("b", *chips[0]), 0) << ReadWholeFile(m_strDir + "/flash.err");
    ASSERT_EQ(flash("b", *chips[1]), 0) << ReadWholeFile(m_strDir + "/flash.err");

    EXPECT_EQ(Central("SELECT chip_uid, serial, outcome FROM downloads ORDER BY id"),
              "0000000000000000000000c1|1|success\n0000000000000000000000c1|1|success\n"
              "0000000000000000000000c2|2|success\n");
    EXPECT_EQ(Central("SELECT product, serial, state, chip_uid FROM serials ORDER BY serial"),
              "KR-1|1|used|0000000000000000000000c1\nKR-1|2|used|0000000000000000000000c2\n");
    for (int i = 0; i < 2; ++i) {
        chips[i]->Stop();
        EXPECT_EQ(ReadWholeFile(m_strDir + "/0000000000000000000000c" + std::to_string(i + 1) + "/flash.bin")
                      .substr(0x800, 10),
                  "KR0000000" + std::to_string(i + 1));
    }
}

// A station tops its block up to five while the server is up; with the
// server stopped, three boards get three numbers from the block (and the
// block cannot be given back); the server back, the rows and what became of
// the numbers reach it; the two left go back and another station gets them
// before the sequence moves on. No number twice, in the rows or in flash.
TEST_F(FlashPlant, AReservedBlockNumbersBoardsWhileTheServerIsAwayAndWhatIsLeftGoesBack)
{
    const std::string strImage = m_strDir + "/image.bin";
    std::ofstream(strImage, std::ios::binary) << std::string(1000, '\x3C');
    std::vector<std::unique_ptr<CSimulatedChip>> chips;
    for (int i = 0; i < 7; ++i) {
        const std::string strChipDir = m_strDir + "/d" + std::to_string(i);
        std::filesystem::create_directory(strChipDir);
        chips.push_back(std::make_unique<CSimulatedChip>(
            strChipDir, std::vector<std::string>{"--no-timing", "--reset-on-close", "--family", "l4", "--flash-size",
                                                 "16384", "--uid", "0000000000000000000000d" + std::to_string(i),
                                                 "--dump", strChipDir + "/flash.bin"}));
        ASSERT_TRUE(chips.back()->Ready());
    }
    const std::string strOut = m_strDir + "/flash.out";
    const std::string strErr = m_strDir + "/flash.err";
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), QUORVEL_FLASH);
        args.insert(args.end(), {"--record", m_strUri, "--product", "KR-1"});
        CChildProcess process(args, strOut, strErr);
        return process.Wait(60s);
    };
    const auto flash = [&](const std::string& strStation, int nChip, std::vector<std::string> extra) {
        extra.insert(extra.begin(), {strImage, chips[nChip]->Link(), "--journal", m_strDir + "/" + strStation + ".db",
                                     "--serial", "0x08000800,KR%08u"});
        return run(extra);
    };
    const std::string strJournalA = m_strDir + "/a.db";
    const std::string strReserved = "SELECT count(*) FROM serials WHERE state = 'reserved'";

    ASSERT_EQ(flash("a", 0, {"--reserve-serials=5"}), 0) << ReadWholeFile(strErr);
    EXPECT_NE(ReadWholeFile(strOut).find("시리얼 예약: 5개\n"), std::string::npos) << ReadWholeFile(strOut);
    EXPECT_NE(ReadWholeFile(strOut).find("시리얼: KR00000006\n"), std::string::npos)
        << "the server answers: the board takes from the sequence, the block stays whole";
    EXPECT_EQ(SqliteRows(strJournalA, strReserved), "5\n");

    ASSERT_TRUE(s_pServer->Stop());
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("offline board " + std::to_string(i));
        ASSERT_EQ(flash("a", i, {"--reserve-serials=5"}), 0) << ReadWholeFile(strErr);
        // A full block asks nothing of the server; one short of five says it could not be topped up.
        const std::string strText = ReadWholeFile(strOut);
        const std::string strBlock = "시리얼 예약: " + std::to_string(6 - i) + (i == 1 ? "개\n" : "개 (서버 응답 없음)\n");
        EXPECT_NE(strText.find(strBlock), std::string::npos) << strText;
        EXPECT_NE(strText.find("시리얼: KR0000000" + std::to_string(i) + "\n"), std::string::npos) << strText;
        EXPECT_EQ(ReadWholeFile(strErr).find("quorvel-flash: the serials' block was not topped up: "),
                  i == 1 ? std::string::npos : 0u)
            << ReadWholeFile(strErr);
    }
    EXPECT_EQ(run({"--return-serials", "--journal", strJournalA}), 1);
    EXPECT_NE(ReadWholeFile(strErr).find("cannot give the serials back to " + m_strUri + ": "), std::string::npos)
        << ReadWholeFile(strErr);
    EXPECT_EQ(SqliteRows(strJournalA, strReserved), "2\n") << "the block is kept while the server is away";
    ASSERT_TRUE(s_pServer->Start());

    // The rows go with the station's next start (here its report); the numbers' fates with the return.
    CChildProcess report({QUORVEL_FLASH, "--report", m_strUri, "--journal", strJournalA}, strOut, strErr);
    ASSERT_EQ(report.Wait(60s), 0) << ReadWholeFile(strErr);
    ASSERT_EQ(run({"--return-serials", "--journal", strJournalA}), 0) << ReadWholeFile(strErr);
    EXPECT_EQ(ReadWholeFile(strOut), "시리얼 반납: 2개\n");
    EXPECT_EQ(SqliteRows(strJournalA, strReserved), "0\n");
    EXPECT_EQ(Central("SELECT serial, state FROM serials WHERE serial IN (4, 5) ORDER BY serial"),
              "4|free\n5|free\n");

    for (int i = 4; i <= 6; ++i)
        ASSERT_EQ(flash("b", i, {}), 0) << ReadWholeFile(strErr);
    EXPECT_EQ(Central("SELECT serial, state, chip_uid FROM serials WHERE serial <= 6 ORDER BY serial"),
              "1|used|0000000000000000000000d1\n2|used|0000000000000000000000d2\n3|used|0000000000000000000000d3\n"
              "4|used|0000000000000000000000d4\n5|used|0000000000000000000000d5\n6|used|0000000000000000000000d0\n");
    // A server stopped without a goodbye may skip numbers of its sequence, never repeat one.
    EXPECT_EQ(Central("SELECT count(*), bool_and(serial > 6) FROM serials WHERE chip_uid = '0000000000000000000000d6'"),
              "1|t\n");
    EXPECT_EQ(Central("SELECT count(*), count(DISTINCT serial), count(DISTINCT chip_uid), count(DISTINCT row_uid)"
                      " FROM downloads WHERE outcome = 'success'"),
              "7|7|7|7\n");
    EXPECT_EQ(Central("SELECT count(*) FROM downloads d JOIN serials s ON s.serial = d.serial AND s.chip_uid = d.chip_uid"),
              "7\n");
    std::set<std::string> inFlash;
    for (int i = 0; i < 7; ++i) {
        chips[i]->Stop();
        inFlash.insert(ReadWholeFile(m_strDir + "/d" + std::to_string(i) + "/flash.bin").substr(0x800, 10));
    }
    EXPECT_EQ(inFlash.size(), 7u);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(inFlash.count("KR0000000" + std::to_string(i)), 1u) << i;
}

}  // namespace
