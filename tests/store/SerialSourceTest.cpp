// Serial numbers from the plant's server and from a station's journal: a
// chip keeps its serial, a void serial is never given again, a reserved block
// serves while the server is away and what is left goes back, and four
// stations allocating at once never share a number.
#include "PlantServer.h"
#include "SqliteRows.h"
#include "store/CentralSerials.h"
#include "store/JournalSerials.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SerialSource = PlantServer;

CSerialGrant Allocate(CSerialSource& source, const std::string& strProduct, const std::optional<std::string>& strUid)
{
    CSerialGrant grant;
    std::string strError;
    EXPECT_TRUE(source.Allocate(strProduct, strUid, grant, strError)) << strError;
    return grant;
}

// The same rules whether the numbers come from the server or from the journal.
TEST_F(SerialSource, AChipKeepsItsSerialAndAVoidOneIsNeverGivenAgain)
{
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<CSerialSource>()>>> sources = {
        {"journal", [this] {
             std::string strError;
             std::unique_ptr<CSerialSource> p = CJournalSerials::Open(m_strDir + "/alone.db", strError);
             EXPECT_TRUE(p) << strError;
             return p;
         }},
        {"server", [this] {
             std::string strError;
             std::unique_ptr<CSerialSource> p = CCentralSerials::Open(m_strUri, m_strDir + "/line.db", "line-1", strError);
             EXPECT_TRUE(p) << strError;
             return p;
         }},
    };
    for (const auto& [pszName, open] : sources) {
        SCOPED_TRACE(pszName);
        std::unique_ptr<CSerialSource> pSource = open();
        ASSERT_TRUE(pSource);
        std::string strError;
        const CSerialGrant first = Allocate(*pSource, "KR-1", "chip-a");
        EXPECT_EQ(first.nSerial, 1u);
        EXPECT_FALSE(first.bReused);
        ASSERT_TRUE(pSource->Confirm("KR-1", first.nSerial, strError)) << strError;
        const CSerialGrant again = Allocate(*pSource, "KR-1", "chip-a");
        EXPECT_EQ(again.nSerial, first.nSerial) << "a board flashed again keeps its identity";
        EXPECT_TRUE(again.bReused);
        EXPECT_FALSE(pSource->Void("KR-1", again.nSerial, strError)) << "a confirmed serial stays its chip's";

        const CSerialGrant failed = Allocate(*pSource, "KR-1", "chip-b");
        EXPECT_EQ(failed.nSerial, 2u);
        ASSERT_TRUE(pSource->Void("KR-1", failed.nSerial, strError)) << strError;
        const CSerialGrant retried = Allocate(*pSource, "KR-1", "chip-b");
        EXPECT_EQ(retried.nSerial, 3u) << "the void serial is not handed out again, not even to its chip";

        EXPECT_EQ(Allocate(*pSource, "KR-1", std::nullopt).nSerial, 4u) << "no unique ID: always a new one";
        EXPECT_EQ(Allocate(*pSource, "KR-1", std::nullopt).nSerial, 5u);
        EXPECT_EQ(Allocate(*pSource, "OTHER", "chip-a").nSerial, 1u) << "each product counts on its own";
        EXPECT_FALSE(pSource->Confirm("KR-1", 99, strError)) << "a serial never given out";
    }
    EXPECT_EQ(Central("SELECT serial, state, chip_uid FROM serials WHERE product = 'KR-1' ORDER BY serial"),
              "1|used|chip-a\n2|void|chip-b\n3|allocated|chip-b\n4|allocated|NULL\n5|allocated|NULL\n");
}

TEST_F(SerialSource, AReservedBlockServesWhileTheServerIsAwayAndWhatIsLeftGoesBack)
{
    std::string strError;
    std::unique_ptr<CCentralSerials> pLine1 = CCentralSerials::Open(m_strUri, m_strDir + "/line1.db", "line-1", strError);
    std::unique_ptr<CCentralSerials> pLine2 = CCentralSerials::Open(m_strUri, m_strDir + "/line2.db", "line-2", strError);
    ASSERT_TRUE(pLine1 && pLine2) << strError;
    ASSERT_TRUE(pLine1->Reserve("KR-1", 5, strError)) << strError;
    EXPECT_EQ(pLine1->Reserved("KR-1", strError), 5);

    ASSERT_TRUE(s_pServer->Stop());
    const CSerialGrant first = Allocate(*pLine1, "KR-1", "chip-a");
    const CSerialGrant second = Allocate(*pLine1, "KR-1", "chip-b");
    const CSerialGrant third = Allocate(*pLine1, "KR-1", "chip-c");
    EXPECT_EQ(std::vector<uint32_t>({first.nSerial, second.nSerial, third.nSerial}), std::vector<uint32_t>({1, 2, 3}));
    EXPECT_EQ(Allocate(*pLine1, "KR-1", "chip-a").nSerial, 1u) << "the chip's serial is known offline too";
    ASSERT_TRUE(pLine1->Confirm("KR-1", 1, strError)) << strError;
    ASSERT_TRUE(pLine1->Void("KR-1", 2, strError)) << strError;
    ASSERT_TRUE(pLine1->Confirm("KR-1", 3, strError)) << strError;
    CSerialGrant none;
    EXPECT_FALSE(pLine2->Allocate("KR-1", "chip-x", none, strError)) << "no block, no server: no number";
    ASSERT_TRUE(s_pServer->Start());

    // Past the block; a server that crashed may skip some of its sequence's numbers, never repeat one.
    const uint32_t nAfterBlock = Allocate(*pLine2, "KR-1", "chip-x").nSerial;
    EXPECT_GT(nAfterBlock, 5u) << "the block is line 1's";
    ASSERT_TRUE(pLine1->Sync(strError)) << strError;
    ASSERT_TRUE(pLine1->ReturnUnused("KR-1", strError)) << strError;
    EXPECT_EQ(pLine1->Reserved("KR-1", strError), 0);
    EXPECT_EQ(Allocate(*pLine2, "KR-1", "chip-y").nSerial, 4u) << "numbers given back are used first";
    EXPECT_EQ(Central("SELECT serial, state, chip_uid, station FROM serials ORDER BY serial"),
              "1|used|chip-a|line-1\n2|void|chip-b|line-1\n3|used|chip-c|line-1\n4|allocated|chip-y|line-2\n"
              "5|free|NULL|NULL\n" + std::to_string(nAfterBlock) + "|allocated|chip-x|line-2\n");
}

TEST_F(SerialSource, TheJournalsCounterEndsAtTheLast32BitNumberInsteadOfWrapping)
{
    std::string strError;
    std::unique_ptr<CJournalSerials> pSource = CJournalSerials::Open(m_strDir + "/alone.db", strError);
    ASSERT_TRUE(pSource) << strError;
    EXPECT_EQ(Allocate(*pSource, "KR-1", "chip-a").nSerial, 1u);
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open((m_strDir + "/alone.db").c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "UPDATE serial_counter SET next = 4294967295", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    EXPECT_EQ(Allocate(*pSource, "KR-1", "chip-b").nSerial, 4294967295u);
    CSerialGrant grant;
    EXPECT_FALSE(pSource->Allocate("KR-1", "chip-c", grant, strError));
    EXPECT_NE(strError.find("no serial of KR-1 left"), std::string::npos) << strError;
}

// Four stations, each its own process and journal, 250 boards each at once.
TEST_F(SerialSource, FourStationsAllocatingAtOnceNeverShareANumber)
{
    constexpr int STATIONS = 4;
    constexpr int BOARDS = 250;
    std::string strError;
    {
        std::unique_ptr<CCentralSerials> pFirst = CCentralSerials::Open(m_strUri, m_strDir + "/s0.db", "s0", strError);
        CSerialGrant grant;
        ASSERT_TRUE(pFirst && pFirst->Sync(strError)) << "the schema exists before the stations start: " << strError;
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int nStation = 0; nStation < STATIONS; ++nStation) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string strName = "line-" + std::to_string(nStation);
            std::unique_ptr<CCentralSerials> pSource =
                CCentralSerials::Open(m_strUri, m_strDir + "/" + strName + ".db", strName, strError);
            std::ofstream out(m_strDir + "/" + strName + ".txt");
            for (int i = 0; pSource && i < BOARDS; ++i) {
                CSerialGrant grant;
                const std::string strUid = strName + "-" + std::to_string(i);
                if (!pSource->Allocate("KR-1", strUid, grant, strError) || grant.bReused ||
                    !pSource->Confirm("KR-1", grant.nSerial, strError))
                    ::_exit(1);
                out << grant.nSerial << "\n";
            }
            out.close();
            ::_exit(pSource && out ? 0 : 2);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("4 x 250 serials allocated and confirmed in %lld ms\n", static_cast<long long>(elapsed.count()));

    std::set<uint32_t> serials;
    size_t nGiven = 0;
    for (int nStation = 0; nStation < STATIONS; ++nStation) {
        std::ifstream in(m_strDir + "/line-" + std::to_string(nStation) + ".txt");
        for (uint32_t nSerial; in >> nSerial; ++nGiven)
            serials.insert(nSerial);
    }
    EXPECT_EQ(nGiven, 1000u);
    EXPECT_EQ(serials.size(), 1000u) << "no number twice";
    EXPECT_EQ(Central("SELECT count(*), count(DISTINCT serial), count(DISTINCT chip_uid), min(serial), max(serial)"
                      " FROM serials WHERE state = 'used'"),
              "1000|1000|1000|1|1000\n");
}

}  // namespace
