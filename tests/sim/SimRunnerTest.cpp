// The simulator behind its pseudo-terminal, run on a thread of the test.
#include "ChipHarness.h"
#include "HostPort.h"
#include "TestSupport.h"

#include "sim/SimRunner.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace
{
std::string ReadText(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& strPath)
{
    struct stat info;
    return lstat(strPath.c_str(), &info) == 0;
}

class CRunningSim
{
public:
    explicit CRunningSim(const std::vector<const char*>& faults = {}, bool bTiming = false, bool bResetOnClose = false)
    {
        m_strDir = MakeTempDir("simrunner");
        CSimOptions options;
        options.strLink = m_strDir + "/com1";
        options.strStatsPath = m_strDir + "/stats.json";
        options.strDumpPath = m_strDir + "/dump.bin";
        options.timing.bEnabled = bTiming;
        options.bResetOnClose = bResetOnClose;
        for (const char* pszFault : faults) {
            std::string strError;
            options.faults.Add(pszFault, strError);
            options.faultTexts.push_back(pszFault);
        }
        m_pRunner = std::make_unique<CSimRunner>(options);
        std::string strError;
        m_bOpen = m_pRunner->Open(strError);
        if (m_bOpen)
            m_thread = std::thread([this] { m_pRunner->Run(); });
    }
    ~CRunningSim() { Stop(); }

    bool Stop()
    {
        if (!m_thread.joinable())
            return false;
        m_pRunner->RequestStop();
        m_thread.join();
        std::string strError;
        return m_pRunner->Finish(strError);
    }
    // CPU time the simulator's thread has used so far.
    int64_t CpuNanos()
    {
        clockid_t clock;
        timespec used{};
        if (pthread_getcpuclockid(m_thread.native_handle(), &clock) == 0)
            clock_gettime(clock, &used);
        return int64_t{used.tv_sec} * 1000000000 + used.tv_nsec;
    }

    bool Ready() const { return m_bOpen; }
    std::string Link() const { return m_strDir + "/com1"; }
    std::string Stats() const { return ReadText(m_strDir + "/stats.json"); }
    std::string Dump() const { return ReadText(m_strDir + "/dump.bin"); }
    CSimRunner& Runner() { return *m_pRunner; }

private:
    std::string m_strDir;
    std::unique_ptr<CSimRunner> m_pRunner;
    std::thread m_thread;
    bool m_bOpen = false;
};

TEST(SimRunner, ServesHostAfterHostAndStaysIdleBetweenThem)
{
    CRunningSim sim;
    ASSERT_TRUE(sim.Ready());
    {
        CHostPort host(sim.Link());
        ASSERT_TRUE(host.IsOpen());
        host.Write({0x7F});
        EXPECT_EQ(host.Read(1), Bytes{0x79});
        host.Write(Concat({Command(BL_WRITE), Address(0x08000000), DataBlock({0xC3, 0x3C})}));
        EXPECT_EQ(host.Read(3), (Bytes{0x79, 0x79, 0x79}));
    }
    // No host now: the simulator neither spins nor leaves.
    int64_t nCpuBefore = sim.CpuNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(sim.CpuNanos() - nCpuBefore, 30000000) << "busy while nobody is connected";
    EXPECT_NE(sim.Stats().find("\"host_closes\": 1"), std::string::npos) << "stats rewritten when the host left:\n"
                                                                         << sim.Stats();
    CHostPort again(sim.Link());
    again.Write(Command(BL_GET_ID));
    EXPECT_EQ(again.Read(5), (Bytes{0x79, 0x01, 0x04, 0x10, 0x79})) << "still synchronised, same chip";
    again.Close();
    ASSERT_TRUE(sim.Stop());
    EXPECT_FALSE(Exists(sim.Link())) << "the link goes at exit";
    std::string strDump = sim.Dump();
    ASSERT_EQ(strDump.size(), 65536u);
    EXPECT_EQ(strDump.substr(0, 3), "\xC3\x3C\xFF");
}

TEST(SimRunner, ResetOnCloseGivesEachHostAFreshChip)
{
    CRunningSim sim({}, false, true);
    ASSERT_TRUE(sim.Ready());
    for (int nHost = 0; nHost < 3; ++nHost) {
        CHostPort host(sim.Link());
        host.Write(Command(BL_GET_ID));
        EXPECT_EQ(host.Read(5, 100), Bytes{}) << "not synchronised yet, host " << nHost;
        host.Write({0x7F});
        EXPECT_EQ(host.Read(1), Bytes{0x79}) << "host " << nHost;
        host.Write(Concat({Command(BL_GO), Address(0x08000000)}));
        EXPECT_EQ(host.Read(2), (Bytes{0x79, 0x79}));
        host.Close();
        // The close is seen through a watch: give it a moment.
        for (int i = 0; i < 100 && sim.Stats().find("\"host_closes\": " + std::to_string(nHost + 1)) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(sim.Stop());
    EXPECT_NE(sim.Stats().find("\"resets\": 3"), std::string::npos) << sim.Stats();
}

TEST(SimRunner, StatsCarryEveryAgreedKey)
{
    CRunningSim sim;
    ASSERT_TRUE(sim.Ready());
    {
        CHostPort host(sim.Link());
        host.Write({0x7F});
        host.Read(1);
        host.Write(Concat({Command(BL_GO), Address(0x08000000)}));
        EXPECT_EQ(host.Read(2), (Bytes{0x79, 0x79}));
    }
    ASSERT_TRUE(sim.Stop());
    std::string strStats = sim.Stats();
    for (const char* pszKey : {"\"bytes_from_host\": 8", "\"bytes_to_host\": 3", "\"frames\": {\"go\": 1, \"sync\": 1}",
                               "\"nacks\": 0", "\"resets\": 0", "\"overwrites\": 0", "\"physical_min_us\": ",
                               "\"session_us\": ", "\"wall_us\": ", "\"flash_equals_expected\": null",
                               "\"go_address\": 134217728", "\"protected\": false"})
        EXPECT_NE(strStats.find(pszKey), std::string::npos) << pszKey << " in\n" << strStats;
}

TEST(SimRunner, AHangUpClosesTheLineAndRemovesTheLink)
{
    CRunningSim sim({"hangup:3"});
    ASSERT_TRUE(sim.Ready());
    CHostPort host(sim.Link());
    host.Write({0x7F});
    EXPECT_EQ(host.Read(1), Bytes{0x79});
    host.Write(Command(BL_GET_ID));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Read(5, 2000), Bytes{}) << "the answer is lost with the cable";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "a hang-up, not a time-out";
    EXPECT_TRUE(host.HungUp());
    EXPECT_FALSE(Exists(sim.Link()));
    host.Close();
    ASSERT_TRUE(sim.Stop());
    EXPECT_NE(sim.Stats().find("\"hung_up\": true"), std::string::npos);
}

TEST(SimRunner, WithTimingAHostThatSendsAheadFails)
{
    CRunningSim sim({}, true);
    ASSERT_TRUE(sim.Ready());
    CHostPort host(sim.Link());
    host.Write({0x7F});
    ASSERT_EQ(host.Read(1), Bytes{0x79});
    // Waits for each ACK: fine.
    host.Write(Command(BL_WRITE));
    ASSERT_EQ(host.Read(1), Bytes{0x79});
    host.Write(Address(0x08000000));
    ASSERT_EQ(host.Read(1), Bytes{0x79});
    host.Write(DataBlock({0x01, 0x02}));
    ASSERT_EQ(host.Read(1), Bytes{0x79});
    // Does not wait: the address is lost while the chip acknowledges the command.
    host.Write(Concat({Command(BL_WRITE), Address(0x08000100), DataBlock({0x03})}));
    Bytes answer = host.Read(3, 700);
    EXPECT_NE(answer, (Bytes{0x79, 0x79, 0x79}));
    host.Close();
    ASSERT_TRUE(sim.Stop());
    EXPECT_EQ(sim.Dump().substr(0x100, 1), "\xFF");
    EXPECT_EQ(sim.Stats().find("\"lost_while_busy\": 0,"), std::string::npos) << sim.Stats();
}

TEST(SimRunner, WithTimingAnswersTakeTheirLineTime)
{
    CRunningSim sim({}, true);
    ASSERT_TRUE(sim.Ready());
    CHostPort host(sim.Link());
    host.Write({0x7F});
    ASSERT_EQ(host.Read(1), Bytes{0x79});
    auto start = std::chrono::steady_clock::now();
    host.Write(Command(BL_GET));
    EXPECT_EQ(host.Read(15).size(), 15u);
    // 2 bytes in, 15 out, 95.5 us each.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(17 * 95));
}

TEST(SimRunner, ARefusedLinkPathIsReported)
{
    std::string strDir = MakeTempDir("simrunner");
    std::ofstream(strDir + "/file") << "mine";
    CSimOptions options;
    options.strLink = strDir + "/file";
    CSimRunner runner(options);
    std::string strError;
    EXPECT_FALSE(runner.Open(strError));
    EXPECT_NE(strError.find("not a symbolic link"), std::string::npos) << strError;
    EXPECT_EQ(ReadText(strDir + "/file"), "mine");
}
}
