// The port driven from a second thread: a trickling chip, the stop's abort,
// and writes larger than the line's buffers.
#include "PtyPair.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// How many times the thread has gone to sleep of its own accord; -1 when unknown.
long VoluntarySwitches(pid_t nThread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(nThread) + "/status");
    const std::string strKey = "voluntary_ctxt_switches:";
    for (std::string strLine; std::getline(file, strLine);)
        if (strLine.compare(0, strKey.size(), strKey) == 0)
            return std::stol(strLine.substr(strKey.size()));
    return -1;
}

// Until the thread sleeps in the system call nCall (the first field of its
// /proc syscall); false after a generous limit.
bool AwaitInSystemCall(pid_t nThread, long nCall)
{
    const std::string strPath = "/proc/self/task/" + std::to_string(nThread) + "/syscall";
    for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
        std::ifstream file(strPath);
        long nNow = -1;
        if (file >> nNow && nNow == nCall)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Until the thread sleeps in the kernel (state S in its /proc stat);
// false after a generous limit.
bool AwaitAsleep(pid_t nThread)
{
    const std::string strStat = "/proc/self/task/" + std::to_string(nThread) + "/stat";
    for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
        std::ifstream file(strStat);
        std::string strLine;
        std::getline(file, strLine);
        const size_t nName = strLine.rfind(')');     // the name may hold spaces and brackets
        if (nName != std::string::npos && strLine.compare(nName, 3, ") S") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class CPtyPortThreads : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_port.Open(m_pty.SlavePath().c_str(), 115200), 1); }

    CPtyPair m_pty;
    CSerialPort m_port;
};

// These measure real time on the line: labelled timing and run alone, so a
// busy machine cannot stretch their windows.
class CPtyPortThreadsTiming : public CPtyPortThreads
{
};

TEST_F(CPtyPortThreadsTiming, TrickleDoesNotExtendTheDeadline)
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

// The abort comes once the reading thread sleeps: past the flag, the read's
// wait on the line is the only place it can.
TEST_F(CPtyPortThreads, AbortWakesABlockedReadAndStays)
{
    std::atomic<pid_t> nReader{0};
    std::atomic<bool> bAsleep{false};
    std::thread stopper([&] {
        while (nReader == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bAsleep = AwaitAsleep(nReader);
        m_port.Abort();
    });
    uint8_t buffer[256];
    nReader = static_cast<pid_t>(::gettid());
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.ReadWithin(buffer, 256, FAR_DEADLINE_MS), 0);
    long nMillis = MillisSince(start);
    stopper.join();
    EXPECT_TRUE(bAsleep) << "the read never waited";
    EXPECT_LT(nMillis, WELL_BEFORE_MS) << "the read waited for its deadline instead of the abort";

    // From now on nothing waits, even with bytes waiting on the line.
    ASSERT_TRUE(m_pty.Send(Hex("79")));
    start = Clock::now();
    EXPECT_EQ(m_port.ReadWithin(buffer, 1, FAR_DEADLINE_MS), 0);
    EXPECT_EQ(m_port.Write(buffer, 1, nullptr), 0);
    EXPECT_EQ(m_port.Purge(), 0);
    EXPECT_LT(MillisSince(start), WELL_BEFORE_MS);
}

// A write has no time-out: only the abort ends it. The abort comes once the
// first byte has reached the chip's end, so the write was under way.
TEST_F(CPtyPortThreads, AbortWakesAWriteTheLineCannotTake)
{
    // The chip's end takes one byte and no more, so the pseudo-terminal's buffers fill up.
    CBytes big(1 << 20, 0x5A);
    CBytes first;
    std::thread stopper([&] {
        first = m_pty.Receive(1, std::chrono::seconds(10));
        m_port.Abort();
    });
    uint32_t nWritten = 0;
    std::future<int> write = std::async(std::launch::async, [&] {
        return m_port.Write(big.data(), static_cast<uint32_t>(big.size()), &nWritten);
    });
    const bool bEnded = write.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    stopper.join();
    if (!bEnded)
        m_pty.HangUp();     // lets the write go, so the test can end
    ASSERT_TRUE(bEnded) << "the abort did not end the write";
    EXPECT_EQ(write.get(), 0);
    EXPECT_EQ(first, CBytes{0x5A});
    EXPECT_GE(nWritten, 1u);
    EXPECT_LT(nWritten, big.size());
}

// The port opened after a second descriptor on its line, through which the
// test sees the line's settings while a read waits (once open, the port
// refuses any further open of its device).
class CPtyPortWatched : public testing::Test
{
protected:
    void SetUp() override
    {
        m_hWatch = open(m_pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_hWatch, 0);
        ASSERT_EQ(m_port.Open(m_pty.SlavePath().c_str(), 115200), 1);
    }
    void TearDown() override
    {
        m_port.Close();
        if (m_hWatch >= 0)
            close(m_hWatch);
    }

    // How many queued bytes end a wait on the line (VMIN); -1 when unknown.
    int WakeBytes() const
    {
        struct termios settings;
        return tcgetattr(m_hWatch, &settings) == 0 ? settings.c_cc[VMIN] : -1;
    }

    // Until the line holds nBytes for the port to read; false after a generous limit.
    bool AwaitQueued(int nBytes) const
    {
        for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
            int nQueued = 0;
            if (ioctl(m_hWatch, FIONREAD, &nQueued) == 0 && nQueued == nBytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Until the thread sleeps with the line set to wake it at nBytes; false after a generous limit.
    bool AwaitWaitingFor(pid_t nThread, int nBytes) const
    {
        for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
            if (WakeBytes() == nBytes && AwaitAsleep(nThread))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    CPtyPair m_pty;
    CSerialPort m_port;
    int m_hWatch = -1;
};

// A read sleeps until the rest of its answer has come, so an answer that
// trickles in wakes the tool once, not once per byte: at most 255 bytes at
// a time (all the line can count), and each read waits for its own count,
// not the one an earlier read left set.
TEST_F(CPtyPortWatched, AReadSleepsUntilTheRestOfItsAnswerHasCome)
{
    const struct
    {
        uint32_t nCount;
        std::vector<size_t> pieces;
        std::vector<int> waitsFor;   // the wake count the read sleeps with before each piece
    } cases[] = {
        {1, {1}, {1}},
        {4, {1, 3}, {4, 4}},                  // one byte of four does not wake it
        {256, {1, 255}, {255, 255}},
        {256, {255, 1}, {255, 1}},
        {300, {300}, {255}},
        {1, {1}, {1}},                        // not the 255 the last read may have left
        {600, {300, 255, 45}, {255, 255, 45}},
    };
    uint8_t nNext = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("a read of " + std::to_string(c.nCount) + " bytes, piece " + std::to_string(c.pieces.front()) +
                     " first");
        std::atomic<pid_t> nReader{0};
        CBytes got(c.nCount);
        std::future<int> read = std::async(std::launch::async, [&] {
            nReader = static_cast<pid_t>(::gettid());
            return m_port.ReadWithin(got.data(), c.nCount, FAR_DEADLINE_MS);
        });
        while (nReader == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CBytes sent;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_TRUE(AwaitWaitingFor(nReader, c.waitsFor[i]))
                << "before piece " << i << " the line wakes at " << WakeBytes() << ", not " << c.waitsFor[i];
            CBytes piece(c.pieces[i]);
            std::generate(piece.begin(), piece.end(), [&] { return nNext++; });
            ASSERT_TRUE(m_pty.Send(piece));
            sent.insert(sent.end(), piece.begin(), piece.end());
        }
        ASSERT_EQ(read.wait_for(std::chrono::milliseconds(WELL_BEFORE_MS)), std::future_status::ready)
            << "the whole answer came and the read still waited";
        EXPECT_EQ(read.get(), static_cast<int>(c.nCount));
        EXPECT_TRUE(got == sent);
    }
}

// The kernel wakes a thread polling the port at every piece that comes,
// whatever VMIN says, only for it to sleep again. While the rest of an answer
// surely needs longer on the line (4096 bytes at 1200 baud: half a minute),
// the read sleeps without watching the port: the pieces that come meanwhile
// wake it not once. The stop's abort still ends that sleep.
TEST_F(CPtyPortWatched, PiecesOfALongAnswerDoNotWakeTheRead)
{
    ASSERT_TRUE(m_port.SetBaud(1200));
    std::atomic<pid_t> nReader{0};
    CBytes got(4096);
    std::future<int> read = std::async(std::launch::async, [&] {
        nReader = static_cast<pid_t>(::gettid());
        return m_port.ReadWithin(got.data(), static_cast<uint32_t>(got.size()), FAR_DEADLINE_MS);
    });
    while (nReader == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(AwaitWaitingFor(nReader, 255));
    // Counted from inside the sleep itself, not from a lock on the way to it.
    ASSERT_TRUE(AwaitInSystemCall(nReader, SYS_ppoll));
    const long nBefore = VoluntarySwitches(nReader);
    ASSERT_GE(nBefore, 0);
    int nQueued = 0;
    for (uint8_t nPiece = 0; nPiece < 8; ++nPiece) {
        ASSERT_TRUE(m_pty.Send(CBytes(16, nPiece)));
        nQueued += 16;
        ASSERT_TRUE(AwaitQueued(nQueued));
        ASSERT_TRUE(AwaitAsleep(nReader));
    }
    EXPECT_EQ(VoluntarySwitches(nReader) - nBefore, 0) << "woken by pieces of the answer";
    m_port.Abort();
    ASSERT_EQ(read.wait_for(std::chrono::milliseconds(WELL_BEFORE_MS)), std::future_status::ready)
        << "the abort did not end the sleep";
    EXPECT_LE(read.get(), nQueued);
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
