// quorvel-flash stopped by a signal, and the outcomes it reports: every port
// stops at once, and the exit status, the summary, the console, the record
// and the count say the same of each port. Simulated chips on their own ptys.
#include "ChildProcess.h"
#include "RecordWriter.h"
#include "SimulatedChip.h"
#include "SqliteRows.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

// The counts of a line of the report: downloads, successes, failures, refusals, interruptions.
std::string Row(const std::vector<int>& counts)
{
    std::string strRow;
    for (int nCount : counts) {
        const std::string strCount = std::to_string(nCount);
        strRow += std::string(9 - strCount.size(), ' ') + strCount;
    }
    return strRow + "\n";
}

size_t Occurrences(const std::string& strText, const std::string& strPart)
{
    size_t nCount = 0;
    for (size_t nAt = strText.find(strPart); nAt != std::string::npos; nAt = strText.find(strPart, nAt + 1))
        ++nCount;
    return nCount;
}

class FlashStop : public testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir("stop");
        ASSERT_FALSE(m_strDir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

    std::string WriteImage(size_t nSize, const std::string& strName = "image.bin")
    {
        std::mt19937 random(static_cast<unsigned>(nSize));
        std::string strImage(nSize, '\0');
        for (char& c : strImage)
            c = static_cast<char>(random());
        return WriteText(strName, strImage);
    }

    std::string WriteText(const std::string& strName, const std::string& strText)
    {
        std::ofstream(Path(strName), std::ios::binary) << strText;
        return Path(strName);
    }

    // Chips in folders of their own (each chip's link and statistics are named alike).
    std::vector<std::unique_ptr<CSimulatedChip>> StartChips(size_t nCount, const std::vector<std::string>& extra)
    {
        std::vector<std::unique_ptr<CSimulatedChip>> chips;
        for (size_t i = 0; i < nCount; ++i) {
            const std::string strChipDir = Path("chip" + std::to_string(i));
            std::filesystem::create_directories(strChipDir);
            chips.push_back(std::make_unique<CSimulatedChip>(strChipDir, extra));
            EXPECT_TRUE(chips.back()->Ready());
        }
        return chips;
    }

    // The exit status of quorvel-flash with args (bounded: a hang fails the test).
    int Flash(const std::vector<std::string>& args)
    {
        std::vector<std::string> command = {QUORVEL_FLASH};
        command.insert(command.end(), args.begin(), args.end());
        CChildProcess child(command, Path("out.txt"), Path("err.txt"));
        return child.Wait(120s);
    }

    std::string Out() const { return ReadWholeFile(Path("out.txt")); }
    std::string Err() const { return ReadWholeFile(Path("err.txt")); }
    std::string Query(const std::string& strSql) { return SqliteRows(Path("record.db"), strSql); }

    std::string m_strDir;
};

// At line speed a 64 KiB image takes seconds on every port; the signal comes
// once each port is writing. Stopped one after another with a grace time
// each, the later ports would have ended their download and been counted.
TEST_F(FlashStop, ASignalStopsEveryPortAtOnceAndEachPortIsReportedInterrupted)
{
    const std::string strImage = WriteImage(64 * 1024);
    const struct
    {
        int nSignal;
        size_t nPorts;
    } cases[] = {{SIGINT, 1}, {SIGTERM, 1}, {SIGHUP, 1}, {SIGALRM, 1}, {SIGINT, 3}, {SIGHUP, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nSignal) + " on " + std::to_string(c.nPorts) + " port(s)");
        std::filesystem::remove(Path("record.db"));
        std::filesystem::remove(Path("summary.json"));
        WriteText("Quorvel.ini", "[setup]\ncount=5\n");
        auto chips = StartChips(c.nPorts, {"--expect", strImage});
        std::vector<std::string> args = {strImage};
        for (const auto& pChip : chips)
            args.push_back(pChip->Link());
        args.insert(args.end(), {"--record", Path("record.db"), "--json", Path("summary.json"), "--ini", Path("Quorvel.ini")});
        args.insert(args.begin(), QUORVEL_FLASH);
        CChildProcess child(args, Path("out.txt"), Path("err.txt"));
        // Every port is writing: off a terminal each prints the step, with its port in front in a gang.
        for (auto deadline = std::chrono::steady_clock::now() + 60s;
             Occurrences(Out(), "다운로드 중...\n") < c.nPorts && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(Occurrences(Out(), "다운로드 중...\n"), c.nPorts) << Out();
        child.Signal(c.nSignal);
        const int nExit = child.Wait(60s);
        const std::string strOut = Out();
        EXPECT_EQ(nExit, 128 + c.nSignal) << strOut << Err();

        // Each port: interrupted in its row, in the summary, on the console; none written whole, none counted.
        EXPECT_EQ(Query("SELECT outcome, message, count(*) FROM downloads GROUP BY outcome, message"),
                  "interrupted|다운로드 중단!|" + std::to_string(c.nPorts) + "\n");
        EXPECT_EQ(ReadWholeFile(Path("Quorvel.ini")), "[setup]\ncount=5\n");
        EXPECT_EQ(Occurrences(strOut, "중단되었습니다!\n"), c.nPorts) << strOut;
        EXPECT_FALSE(Contains(strOut, "다운로드 완료!")) << strOut;
        EXPECT_TRUE(Contains(Err(), "the download was interrupted")) << Err();
        const std::string strJson = ReadWholeFile(Path("summary.json"));
        EXPECT_TRUE(Contains(strJson, "\"outcome\": \"interrupted\",\n  \"exit_status\": " +
                                          std::to_string(128 + c.nSignal) + ",\n  \"status\": \"중단되었습니다!\""))
            << strJson;
        EXPECT_TRUE(Contains(strJson, "\"count\": 5")) << strJson;
        if (c.nPorts > 1) {
            EXPECT_TRUE(Contains(strOut, "0/" + std::to_string(c.nPorts) + " 완료\n")) << strOut;
            EXPECT_EQ(Occurrences(strJson, "\"outcome\": \"interrupted\", \"exit_status\": " +
                                               std::to_string(128 + c.nSignal)),
                      c.nPorts)
                << strJson;
        }
        // All at once: no port went on writing while another was stopped
        // (a grace time each would leave the last ones hundreds of blocks ahead).
        int nFewest = INT_MAX, nMost = 0;
        for (auto& pChip : chips) {
            ASSERT_TRUE(pChip->Stop());
            EXPECT_EQ(pChip->Stat("nacks"), "0") << "no frame was cut: " << pChip->Stats();
            EXPECT_EQ(pChip->Stat("flash_equals_expected"), "false") << pChip->Stats();
            const int nBlocks = std::stoi("0" + pChip->Stat("blocks_written"));
            nFewest = std::min(nFewest, nBlocks);
            nMost = std::max(nMost, nBlocks);
        }
        EXPECT_LT(nMost - nFewest, 128) << "of 256 blocks";
    }
}

// The report sums interruptions apart: neither successes nor failures, and
// not among the failures by text.
TEST_F(FlashStop, TheReportCountsInterruptionsApartFromFailures)
{
    const std::string strImage = WriteImage(64 * 1024);
    auto chips = StartChips(1, {});
    CChildProcess child({QUORVEL_FLASH, strImage, chips[0]->Link(), "--record", Path("record.db")}, Path("out.txt"),
                        Path("err.txt"));
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !Contains(Out(), "다운로드 중...") && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    child.Signal(SIGINT);
    ASSERT_EQ(child.Wait(60s), 128 + SIGINT) << Out() << Err();
    ASSERT_EQ(Flash({strImage, Path("no-such-port"), "--record", Path("record.db")}), 1) << Out() << Err();

    ASSERT_EQ(Flash({"--report", Path("record.db")}), 0) << Out() << Err();
    const std::string strOut = Out();
    EXPECT_TRUE(Contains(strOut, "날짜       다운로드     성공     실패     거부     중단\n")) << strOut;
    EXPECT_TRUE(Contains(strOut, "합계      " + Row({2, 0, 1, 0, 1}))) << strOut;
    EXPECT_TRUE(Contains(strOut, "       1  포트를 열 수 없습니다!\n")) << strOut;
    EXPECT_FALSE(Contains(strOut, "중단!")) << strOut;
}

// Stopped, a run whose row the record refused says so after the stop's text.
TEST_F(FlashStop, AnInterruptedRunWhoseRowWasNotKeptSaysSo)
{
    const std::string strImage = WriteImage(64 * 1024);
    auto chips = StartChips(1, {});
    ASSERT_EQ(Flash({strImage, Path("no-such-port"), "--record", Path("record.db")}), 1) << Out() << Err();
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(Path("record.db").c_str(), &pOther), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(pOther, "CREATE TRIGGER no_room BEFORE INSERT ON downloads BEGIN SELECT RAISE(FAIL, 'no room'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pOther);
    CChildProcess child({QUORVEL_FLASH, strImage, chips[0]->Link(), "--record", Path("record.db"), "--json",
                         Path("summary.json")},
                        Path("out.txt"), Path("err.txt"));
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !Contains(Out(), "다운로드 중...") && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    child.Signal(SIGINT);
    ASSERT_EQ(child.Wait(60s), 128 + SIGINT) << Out() << Err();
    EXPECT_TRUE(Contains(Out(), "중단되었습니다! 기록 저장 실패!\n")) << Out();
    EXPECT_TRUE(Contains(Err(), "no room")) << Err();
    EXPECT_TRUE(Contains(ReadWholeFile(Path("summary.json")), "\"status\": \"중단되었습니다! 기록 저장 실패!\""))
        << ReadWholeFile(Path("summary.json"));
    EXPECT_EQ(Query("SELECT count(*) FROM downloads"), "1\n") << "the port's failure only";
}

// A signal meant for something else does not end a download half way.
TEST_F(FlashStop, UserSignalsAreIgnored)
{
    const std::string strImage = WriteImage(16 * 1024);
    auto chips = StartChips(1, {"--expect", strImage});
    CChildProcess child({QUORVEL_FLASH, strImage, chips[0]->Link()}, Path("out.txt"), Path("err.txt"));
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !Contains(Out(), "다운로드 중...") && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    child.Signal(SIGUSR1);
    child.Signal(SIGUSR2);
    EXPECT_EQ(child.Wait(60s), 0) << Out() << Err();
    ASSERT_TRUE(chips[0]->Stop());
    EXPECT_EQ(chips[0]->Stat("flash_equals_expected"), "true") << chips[0]->Stats();
}

// A refusal exits 2 wherever it is found: by the file, by the chip it does
// not fit, or by the record that cannot be opened; the summary and the row
// say "refused" with the same status.
TEST_F(FlashStop, EveryRefusalExitsTwoAsItsRowAndSummarySay)
{
    const struct
    {
        const char* pszCase;
        std::string strImage;
        std::vector<std::string> extra;     // quorvel-flash's options beyond the image, the port and --json
        std::string strStatus;
        bool bRow;                          // the record has the refusal's row
    } cases[] = {
        {"larger than the chip", WriteImage(20 * 1024, "big.bin"), {"--record", Path("record.db")},
         "이미지가 플래시보다 큽니다!", true},
        {"an unaligned start", WriteText("odd.hex", HexFile({{0x08000001, {1, 2, 3, 4}}})),
         {"--record", Path("record.db")}, "주소 정렬 오류!", true},
        {"an empty file", WriteText("empty.bin", ""), {"--record", Path("record.db")}, "데이터가 없습니다!", true},
        {"a record that cannot be opened", WriteImage(100), {"--record", m_strDir}, "기록 파일을 열 수 없습니다!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        std::filesystem::remove(Path("record.db"));
        std::filesystem::remove(Path("summary.json"));
        auto chips = StartChips(1, {"--no-timing", "--flash-size", "16384"});
        std::vector<std::string> args = {c.strImage, chips[0]->Link(), "--json", Path("summary.json")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Flash(args), 2) << Out() << Err();
        const std::string strJson = ReadWholeFile(Path("summary.json"));
        EXPECT_TRUE(Contains(strJson, "\"outcome\": \"refused\",\n  \"exit_status\": 2,\n  \"status\": \"" +
                                          c.strStatus + "\""))
            << strJson;
        if (c.bRow)
            EXPECT_EQ(Query("SELECT outcome, message FROM downloads"), "refused|" + c.strStatus + "\n");
        else
            EXPECT_TRUE(Contains(strJson, "\"port\": \"" + chips[0]->Link() + "\"")) << strJson;
        ASSERT_TRUE(chips[0]->Stop());
        EXPECT_EQ(chips[0]->Stat("blocks_written"), "0") << chips[0]->Stats();
    }
}

// --report only reads: a missing file is refused and not made; the journal
// mode stays as the file has it; a user who may only read the file gets the report.
TEST_F(FlashStop, TheReportOnlyReads)
{
    EXPECT_EQ(Flash({"--report", Path("typo.db")}), 2);
    EXPECT_TRUE(Contains(Err(), "typo.db does not exist")) << Err();
    EXPECT_FALSE(std::filesystem::exists(Path("typo.db")));

    // A record as an earlier version made it, kept in DELETE journal mode.
    const std::string strOld = Path("old.db");
    ASSERT_EQ(std::system(("sqlite3 " + strOld +
                           " \"CREATE TABLE downloads (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, station TEXT"
                           " NOT NULL, port TEXT NOT NULL, device TEXT NOT NULL, chip_pid INTEGER, chip_name TEXT,"
                           " chip_uid TEXT, image_path TEXT NOT NULL, image_size INTEGER, image_code TEXT, image_sha256"
                           " TEXT, options TEXT NOT NULL, outcome TEXT NOT NULL CHECK (outcome IN ('success',"
                           " 'failure', 'refused')), message TEXT NOT NULL, duration_ms INTEGER NOT NULL);"
                           " INSERT INTO downloads VALUES (1, '2026-12-15T08:00:00.000Z', 's', 'COM1', '/dev/x', NULL,"
                           " NULL, NULL, '/a.bin', NULL, NULL, NULL, '', 'failure', '지우기 실패!', 5);\" >/dev/null")
                              .c_str()),
              0);
    const std::string strBefore = ReadWholeFile(strOld);
    EXPECT_EQ(Flash({"--report", strOld}), 0) << Err();
    EXPECT_TRUE(Contains(Out(), "합계      " + Row({1, 0, 1, 0, 0}))) << Out();
    EXPECT_EQ(ReadWholeFile(strOld), strBefore) << "not a byte changed";
    EXPECT_EQ(SqliteRows(strOld, "PRAGMA journal_mode"), "delete\n");
    EXPECT_FALSE(std::filesystem::exists(strOld + "-wal"));

    const passwd* pNobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !pNobody)
        GTEST_SKIP() << "the read-only user needs root and the user nobody";
    // Files of root's, 0644, read by nobody: the DELETE-mode record in a
    // folder it may not write, a WAL record in a shared folder (SQLite reads
    // a WAL file only where it can make the shared-memory file beside it).
    const std::string strShared = Path("shared");
    std::filesystem::create_directory(strShared);
    ASSERT_EQ(::chmod(m_strDir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(strShared.c_str(), 0777), 0);
    auto chips = StartChips(1, {"--no-timing"});
    ASSERT_EQ(Flash({WriteImage(100), chips[0]->Link(), "--record", strShared + "/record.db"}), 0) << Out() << Err();
    const struct
    {
        std::string strPath;
        std::string strTotal;
    } cases[] = {{strOld, Row({1, 0, 1, 0, 0})}, {strShared + "/record.db", Row({1, 1, 0, 0, 0})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPath);
        ASSERT_EQ(::chmod(c.strPath.c_str(), 0644), 0);
        CChildProcess child({"/usr/bin/setpriv", "--reuid=" + std::to_string(pNobody->pw_uid),
                             "--regid=" + std::to_string(pNobody->pw_gid), "--clear-groups", QUORVEL_FLASH, "--report",
                             c.strPath},
                            Path("out.txt"), Path("err.txt"));
        EXPECT_EQ(child.Wait(60s), 0) << Out() << Err();
        EXPECT_TRUE(Contains(Out(), "합계      " + c.strTotal)) << Out();
    }
    EXPECT_EQ(SqliteRows(strOld, "PRAGMA journal_mode"), "delete\n");
}

// A gang whose image is refused names why on every port, not only in the summary.
TEST_F(FlashStop, AGangSaysWhyTheImageWasRefused)
{
    const std::string strImage = WriteText("broken.hex", ":0400000001020304F1\n:00000001FF\n");
    EXPECT_EQ(Flash({strImage, Path("port-a"), Path("port-b"), "--json", Path("summary.json")}), 2) << Out() << Err();
    const std::string strReason = "HEX 파일 오류 (1행)";
    for (const char* pszPort : {"port-a", "port-b"})
        EXPECT_TRUE(Contains(Out(), Path(pszPort) + ": " + strReason)) << Out();
    EXPECT_TRUE(Contains(ReadWholeFile(Path("summary.json")), strReason));
}

}  // namespace
