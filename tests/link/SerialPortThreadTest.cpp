// The port driven from a second thread: a trickling chip, the stop's abort,
// and writes larger than the line's buffers.
#include "PtyPair.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
class CPtyPortThreads : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_port.Open(m_pty.SlavePath().c_str(), 115200), 1); }

    CPtyPair m_pty;
    CSerialPort m_port;
};

TEST_F(CPtyPortThreads, TrickleDoesNotExtendTheDeadline)
{
    std::atomic<bool> bStop{false};
    std::thread chip([&] {
        for (int i = 0; i < 20 && !bStop; ++i) {
            m_pty.Send({static_cast<uint8_t>(i)});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    uint8_t buffer[256];
    Clock::time_point start = Clock::now();
    int nGot = m_port.Read(buffer, 256);
    long nMillis = MillisSince(start);
    bStop = true;
    chip.join();
    EXPECT_GE(nMillis, 755);
    EXPECT_LT(nMillis, 1156);
    EXPECT_GE(nGot, 5);
    EXPECT_LE(nGot, 10);
}

TEST_F(CPtyPortThreads, AbortWakesABlockedReadAndStays)
{
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        m_port.Abort();
    });
    uint8_t buffer[256];
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.Read(buffer, 256), 0);
    long nMillis = MillisSince(start);
    stopper.join();
    EXPECT_GE(nMillis, 140);
    EXPECT_LT(nMillis, 500) << "the read waited for its deadline instead of the abort";

    // From now on nothing waits, even with bytes waiting on the line.
    ASSERT_TRUE(m_pty.Send(Hex("79")));
    start = Clock::now();
    EXPECT_EQ(m_port.Read(buffer, 1), 0);
    EXPECT_EQ(m_port.Write(buffer, 1, nullptr), 0);
    EXPECT_EQ(m_port.Purge(), 0);
    EXPECT_LT(MillisSince(start), 100);
}

TEST_F(CPtyPortThreads, AbortWakesAWriteTheLineCannotTake)
{
    // Nobody reads the chip's end, so the pseudo-terminal's buffers fill up.
    CBytes big(1 << 20, 0x5A);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        m_port.Abort();
    });
    uint32_t nWritten = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.Write(big.data(), static_cast<uint32_t>(big.size()), &nWritten), 0);
    long nMillis = MillisSince(start);
    stopper.join();
    EXPECT_LT(nWritten, big.size());
    EXPECT_LT(nMillis, 1000);
}

TEST_F(CPtyPortThreads, LargeWriteArrivesWhole)
{
    CBytes big(64 * 1024);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    CBytes received;
    std::thread chip([&] { received = m_pty.Receive(big.size(), std::chrono::seconds(10)); });
    uint32_t nWritten = 0;
    EXPECT_NE(m_port.Write(big.data(), static_cast<uint32_t>(big.size()), &nWritten), 0);
    chip.join();
    EXPECT_EQ(nWritten, big.size());
    EXPECT_TRUE(received == big) << "received " << received.size() << " bytes";
}
}
