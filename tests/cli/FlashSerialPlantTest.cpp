// Four stations against one plant server at once, each its own
// quorvel-flash runs with a journal of its own, programming 250 simulated
// boards each in gangs of 25: a thousand boards get a thousand numbers, each
// in its chip's flash and in its row on the server, none twice, none lost.
// Run alone with its label: ctest -L serials-1000.
#include "../store/PlantServer.h"
#include "ChildProcess.h"
#include "SimulatedChip.h"
#include "SqliteRows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using FlashSerialPlant = PlantServer;

constexpr int STATIONS = 4;
constexpr int BOARDS = 250;         // per station
constexpr int GANG = 25;            // boards on one station's fixture at once
constexpr uint32_t SERIAL_OFFSET = 0x800;     // page 1 of the L4; the image takes page 0

std::string Uid(int nStation, int nRound, int nBoard)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%08x%08x%08x", nStation, nRound, nBoard);
    return sz;
}

TEST_F(FlashSerialPlant, FourStationsGiveAThousandBoardsAThousandNumbers)
{
    std::mt19937 random(1000);
    std::string strImageBytes(1024, '\0');
    for (char& c : strImageBytes)
        c = static_cast<char>(random());
    const std::string strImage = m_strDir + "/image.bin";
    std::ofstream(strImage, std::ios::binary) << strImageBytes;

    std::mutex mutex;
    std::map<std::string, uint32_t> inFlash;    // chip UID -> the number its flash holds
    const auto station = [&](int nStation) {
        const std::string strJournal = m_strDir + "/station" + std::to_string(nStation) + ".db";
        for (int nRound = 0; nRound < BOARDS / GANG; ++nRound) {
            std::vector<std::unique_ptr<CSimulatedChip>> chips;
            std::vector<std::string> dirs;
            std::vector<std::string> args = {QUORVEL_FLASH, strImage};
            for (int nBoard = 0; nBoard < GANG; ++nBoard) {
                const std::string strUid = Uid(nStation, nRound, nBoard);
                dirs.push_back(m_strDir + "/" + strUid);
                std::filesystem::create_directory(dirs.back());
                chips.push_back(std::make_unique<CSimulatedChip>(
                    dirs.back(), std::vector<std::string>{"--no-timing", "--family", "l4", "--flash-size", "16384",
                                                          "--uid", strUid, "--dump", dirs.back() + "/flash.bin"}));
                EXPECT_TRUE(chips.back()->Ready());
                args.push_back(chips.back()->Link());
            }
            args.insert(args.end(), {"--record", m_strUri, "--journal", strJournal, "--serial", "0x08000800",
                                     "--product", "LOAD"});
            const std::string strErr = m_strDir + "/flash" + std::to_string(nStation) + ".err";
            CChildProcess flash(args, "/dev/null", strErr);
            EXPECT_EQ(flash.Wait(300s), 0) << ReadWholeFile(strErr);
            for (int nBoard = 0; nBoard < GANG; ++nBoard) {
                chips[nBoard]->Stop();
                const std::string strFlash = ReadWholeFile(dirs[nBoard] + "/flash.bin");
                ASSERT_GE(strFlash.size(), SERIAL_OFFSET + 4);
                const auto byte = [&](int i) { return uint32_t{static_cast<uint8_t>(strFlash[SERIAL_OFFSET + i])}; };
                std::lock_guard lock(mutex);
                inFlash[Uid(nStation, nRound, nBoard)] = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
            }
        }
    };
    std::vector<std::thread> stations;
    for (int nStation = 0; nStation < STATIONS; ++nStation)
        stations.emplace_back(station, nStation);
    for (std::thread& thread : stations)
        thread.join();

    // In the chips: a thousand numbers, 1 to 1000, each once.
    ASSERT_EQ(inFlash.size(), size_t{STATIONS * BOARDS});
    std::set<uint32_t> numbers;
    for (const auto& [strUid, nSerial] : inFlash)
        numbers.insert(nSerial);
    EXPECT_EQ(numbers.size(), size_t{STATIONS * BOARDS});
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), uint32_t{STATIONS * BOARDS});

    // On the server: a row for each board with the number its flash holds, every number used.
    EXPECT_EQ(Central("SELECT count(*), count(DISTINCT serial), count(DISTINCT chip_uid), count(DISTINCT row_uid)"
                      " FROM downloads WHERE outcome = 'success'"),
              "1000|1000|1000|1000\n");
    EXPECT_EQ(Central("SELECT count(*) FROM downloads"), "1000\n");
    EXPECT_EQ(Central("SELECT state, count(*), min(serial), max(serial) FROM serials GROUP BY state"),
              "used|1000|1|1000\n");
    std::string strExpected;
    for (const auto& [strUid, nSerial] : inFlash)
        strExpected += strUid + "|" + std::to_string(nSerial) + "\n";
    EXPECT_EQ(Central("SELECT chip_uid, serial FROM downloads ORDER BY chip_uid"), strExpected);
    EXPECT_EQ(Central("SELECT chip_uid, serial FROM serials ORDER BY chip_uid"), strExpected);

    // Each station: its 250 rows in its journal, all forwarded.
    for (int nStation = 0; nStation < STATIONS; ++nStation)
        EXPECT_EQ(SqliteRows(m_strDir + "/station" + std::to_string(nStation) + ".db",
                             "SELECT count(*), (SELECT upto FROM forward_mark) FROM downloads"),
                  "250|250\n");
}

}  // namespace
