#include "PtyPair.h"
#include "TestSupport.h"
#include "link/PortMap.h"
#include "link/PortName.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// ---- The line settings, checked where they are made: a pseudo-terminal
// drops parity, so reading them back from one proves nothing.

struct termios Filled(int nByte)
{
    struct termios settings;
    std::memset(&settings, nByte, sizeof settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    return settings;
}

TEST(LineSettings, RawEightEvenOneWithoutFlowControl)
{
    for (int nFill : {0x00, 0xFF}) {
        SCOPED_TRACE(nFill);
        struct termios s = CSerialPort::MakeLineSettings(Filled(nFill), 115200);
        EXPECT_EQ(s.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_TRUE(s.c_cflag & PARENB);
        EXPECT_FALSE(s.c_cflag & PARODD) << "even parity";
        EXPECT_FALSE(s.c_cflag & CMSPAR);
        EXPECT_FALSE(s.c_cflag & CSTOPB) << "one stop bit";
        EXPECT_FALSE(s.c_cflag & CRTSCTS);
        EXPECT_EQ(s.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        for (tcflag_t flag : {IXON, IXOFF, IXANY, ICRNL, INLCR, IGNCR, ISTRIP, PARMRK, IGNBRK, BRKINT})
            EXPECT_FALSE(s.c_iflag & flag) << "input flag " << flag;
        EXPECT_FALSE(s.c_oflag & OPOST);
        for (tcflag_t flag : {ICANON, ECHO, ECHONL, ISIG, IEXTEN})
            EXPECT_FALSE(s.c_lflag & flag) << "local flag " << flag;
        EXPECT_EQ(s.c_cc[VMIN], 1) << "an empty queue must not read as a hang-up";
        EXPECT_EQ(s.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetispeed(&s), static_cast<speed_t>(B115200));
        EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B115200));
    }
}

TEST(LineSettings, InputParityCheckStaysAsTheDriverHasIt)
{
    for (int nFill : {0x00, 0xFF}) {
        struct termios current = Filled(nFill);
        struct termios s = CSerialPort::MakeLineSettings(current, 115200);
        EXPECT_EQ(s.c_iflag & (INPCK | IGNPAR), current.c_iflag & (INPCK | IGNPAR));
    }
}

TEST(LineSettings, BaudRates)
{
    const struct
    {
        uint32_t nBaud;
        speed_t speed;
    } cases[] = {
        {9600, B9600}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {921600, B921600},
        {12345, B9600},     // no code for it: the driver's rate stays
    };
    for (const auto& c : cases) {
        struct termios s = CSerialPort::MakeLineSettings(Filled(0), c.nBaud);
        EXPECT_EQ(cfgetospeed(&s), c.speed) << c.nBaud;
        EXPECT_EQ(cfgetispeed(&s), c.speed) << c.nBaud;
    }
}

// How long the rest of an answer surely takes: never more than its bytes
// need on the line from a chip 2.5 % fast once 32 bytes held back by an
// adapter came at once, less a millisecond; nothing for a short rest, where
// the wait on the port wakes once anyway.
TEST(LineSettings, SureLineTimeNeverOutlastsTheAnswer)
{
    const struct
    {
        uint32_t nBytes;
        uint32_t nBaud;
        long nAtLeastUs;     // a sleep worth taking: 0 when none is
    } cases[] = {
        {256, 115200, 19000}, {255, 115200, 19000}, {4096, 1200, 36000000}, {256, 1000000, 1000},
        {256, 0, 0},          // no rate known: no sleep
        {32, 9600, 0},        // all of it may be held back and handed over at once
        {40, 115200, 0},      {1, 115200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nBytes) + " bytes at " + std::to_string(c.nBaud));
        const long nSure = static_cast<long>(CSerialPort::SureLineTime(c.nBytes, c.nBaud).count());
        EXPECT_GE(nSure, c.nAtLeastUs);
        if (c.nAtLeastUs == 0) {
            EXPECT_LT(nSure, 1000) << "a sleep that saves no wake-up";
        }
        if (c.nBaud != 0 && c.nBytes > 32) {
            const long nFastest = static_cast<long>((c.nBytes - 32) * 11 * 1e6 / (c.nBaud * 1.025)) - 1000;
            EXPECT_LE(nSure, std::max(nFastest, 0L));
        }
    }
}

// ---- The real port on a pseudo-terminal.

class CPtyPort : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_port.Open(m_pty.SlavePath().c_str(), 115200), 1); }

    CPtyPair m_pty;
    CSerialPort m_port;
};

// These measure the read's own deadline in real time: labelled timing and run
// alone, so a busy machine cannot stretch their windows.
class CPtyPortTiming : public CPtyPort
{
};

TEST_F(CPtyPort, CommandBytesPassUnchangedBothWays)
{
    // XON, XOFF, CR, LF, interrupt and the like are data here.
    const CBytes bytes = Hex("11 13 0D 0A 03 1C 7F FF 00 04 1A");
    ASSERT_TRUE(m_pty.Send(bytes));
    CBytes got(bytes.size());
    EXPECT_EQ(m_port.Read(got.data(), static_cast<uint32_t>(got.size())), static_cast<int>(bytes.size()));
    EXPECT_EQ(HexDump(got), HexDump(bytes));

    uint32_t nWritten = 0;
    EXPECT_NE(m_port.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &nWritten), 0);
    EXPECT_EQ(nWritten, bytes.size());
    EXPECT_EQ(HexDump(m_pty.Receive(bytes.size(), std::chrono::seconds(2))), HexDump(bytes));
}

TEST_F(CPtyPort, WriteWithoutCountPointerStillSends)
{
    const CBytes frame = Hex("08 00 00 00 08");
    EXPECT_NE(m_port.Write(frame.data(), static_cast<uint32_t>(frame.size()), nullptr), 0);
    EXPECT_EQ(HexDump(m_pty.Receive(frame.size(), std::chrono::seconds(2))), HexDump(frame));
}

TEST_F(CPtyPort, ReadReturnsAsSoonAsTheCountHasCome)
{
    ASSERT_TRUE(m_pty.Send(Hex("79 01 02 03")));
    uint8_t buffer[4];
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.ReadWithin(buffer, 4, FAR_DEADLINE_MS), 4);
    EXPECT_LT(MillisSince(start), WELL_BEFORE_MS);
}

TEST_F(CPtyPortTiming, SilentOneByteReadWaits501Milliseconds)
{
    uint8_t nByte = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.Read(&nByte, 1), 0);
    long nMillis = MillisSince(start);
    EXPECT_GE(nMillis, 500);
    EXPECT_LT(nMillis, 901);
}

TEST_F(CPtyPortTiming, PartialReadReturnsWhatCameAtTheDeadline)
{
    CBytes sent(100);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(m_pty.Send(sent));
    CBytes got(256);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.Read(got.data(), 256), 100);
    long nMillis = MillisSince(start);
    EXPECT_GE(nMillis, 755);
    EXPECT_LT(nMillis, 1156);
    got.resize(100);
    EXPECT_EQ(got, sent);
}

TEST_F(CPtyPort, PurgeDiscardsWhatWasWaiting)
{
    ASSERT_TRUE(m_pty.Send(Hex("AA BB")));
    uint8_t nByte = 0;
    ASSERT_EQ(m_port.Read(&nByte, 1), 1);   // AA, and with it BB has arrived
    EXPECT_EQ(m_port.Purge(), 1);
    ASSERT_TRUE(m_pty.Send(Hex("55")));
    EXPECT_EQ(m_port.Read(&nByte, 1), 1);
    EXPECT_EQ(nByte, 0x55);
}

TEST_F(CPtyPort, HangUpEndsReadsAtOnceEveryTime)
{
    m_pty.HangUp();
    uint8_t buffer[256];
    for (int nTry = 0; nTry < 3; ++nTry) {
        Clock::time_point start = Clock::now();
        EXPECT_EQ(m_port.ReadWithin(buffer, 256, FAR_DEADLINE_MS), 0);
        EXPECT_LT(MillisSince(start), WELL_BEFORE_MS) << "try " << nTry;
    }
    EXPECT_EQ(m_port.Close(), 1);
}

TEST_F(CPtyPort, SecondOpenIsRefusedWhileTheFirstHoldsThePort)
{
    CSerialPort other;
    EXPECT_EQ(other.Open(m_pty.SlavePath().c_str(), 115200), 0);
    EXPECT_FALSE(other.IsOpen());
    m_port.Close();
    EXPECT_EQ(other.Open(m_pty.SlavePath().c_str(), 115200), 1);
}

TEST_F(CPtyPort, OpenTwiceKeepsTheFirstPort)
{
    CPtyPair second;
    EXPECT_EQ(m_port.Open(second.SlavePath().c_str(), 9600), 1);
    EXPECT_EQ(m_port.GetBaud(), 115200u);
    const CBytes frame = Hex("7F");
    m_port.Write(frame.data(), 1, nullptr);
    EXPECT_EQ(m_pty.Receive(1, std::chrono::seconds(2)), frame);
    EXPECT_TRUE(second.Receive(1, std::chrono::milliseconds(50)).empty());
}

TEST_F(CPtyPort, ClosedPortDoesNothingAndCloseTwiceIsFine)
{
    EXPECT_EQ(m_port.Close(), 1);
    EXPECT_EQ(m_port.Close(), 1);
    EXPECT_FALSE(m_port.IsOpen());
    uint8_t nByte = 0x7F;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.ReadWithin(&nByte, 1, FAR_DEADLINE_MS), 0);
    EXPECT_EQ(m_port.Write(&nByte, 1, nullptr), 0);
    EXPECT_EQ(m_port.Purge(), 0);
    EXPECT_LT(MillisSince(start), WELL_BEFORE_MS);
}

// The port's hang-up on close would drop DTR and RTS that the boot lines
// set: it is turned off once a line is moved, and left alone otherwise.
TEST(SerialPort, TheHangUpOnCloseGoesOnlyOnceALineIsMoved)
{
    CPtyPair pty;
    const int hSlave = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(hSlave, 0);
    struct termios settings;
    ASSERT_EQ(tcgetattr(hSlave, &settings), 0);
    settings.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(hSlave, TCSANOW, &settings), 0);
    const auto hangsUp = [hSlave] {
        struct termios now;
        return tcgetattr(hSlave, &now) == 0 && (now.c_cflag & HUPCL);
    };

    CSerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath().c_str(), 115200), 1);
    EXPECT_TRUE(hangsUp()) << "no line asked for: the port's setting stays";
    port.SetLine(EModemLine::Dtr, true);    // a pty has no lines: refused, but asked for
    EXPECT_FALSE(hangsUp());
    port.Close();
    close(hSlave);
}

// ---- What a read leaves in the port, seen through a second descriptor on
// the line, opened before the port (which then refuses any further open).

class CPtyPortQueue : public testing::Test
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

    // Sends from the chip's end and waits until the line holds all of it for the port.
    bool Arrive(const CBytes& bytes)
    {
        int nBefore = 0;
        if (ioctl(m_hWatch, FIONREAD, &nBefore) != 0 || !m_pty.Send(bytes))
            return false;
        for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
            int nQueued = 0;
            if (ioctl(m_hWatch, FIONREAD, &nQueued) == 0 && nQueued == nBefore + static_cast<int>(bytes.size()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    CPtyPair m_pty;
    CSerialPort m_port;
    int m_hWatch = -1;
};

// A read takes with its answer what follows it; what it took beyond the
// answer is the next read's, in order, before anything queued after it.
TEST_F(CPtyPortQueue, BytesReadPastAnAnswerAreTheNextReadsInOrder)
{
    ASSERT_TRUE(Arrive(Hex("79 01 02 03 04")));
    uint8_t nAck = 0;
    ASSERT_EQ(m_port.Read(&nAck, 1), 1);
    EXPECT_EQ(nAck, 0x79);
    uint8_t first[2] = {};
    EXPECT_EQ(m_port.ReadWithin(first, 2, FAR_DEADLINE_MS), 2);
    EXPECT_EQ(HexDump(CBytes(first, first + 2)), "01 02");
    ASSERT_TRUE(Arrive(Hex("05 06")));
    uint8_t rest[4] = {};
    EXPECT_EQ(m_port.ReadWithin(rest, 4, FAR_DEADLINE_MS), 4);
    EXPECT_EQ(HexDump(CBytes(rest, rest + 4)), "03 04 05 06");
}

// The purge before a frame throws away whatever an earlier one left: the
// rest of an answer behind the bytes read (more of it than a read takes
// beyond its count), the late rest of an answer cut short by its deadline, a
// late answer, the answer to a frame nobody read, a board talking after its
// reset. The next read finds only the answer to the next frame.
TEST_F(CPtyPortQueue, PurgeDiscardsWhatAnEarlierFrameLeft)
{
    const CBytes frame = Hex("11 EE");
    const struct
    {
        const char* pszCase;
        CBytes before;      // queued before the port's step
        uint32_t nRead;     // the step's read, 0 for none
        uint32_t nReadMs;
        bool bWrite;        // the step writes a frame after its read, the answer never read
        bool bMoveLine;     // the step moves a modem line after its read
        CBytes after;       // comes after the step, before the purge
    } cases[] = {
        {"one byte behind the answer", Hex("79 1F"), 1, FAR_DEADLINE_MS, false, false, {}},
        {"forty bytes behind the answer", CBytes(41, 0x1F), 1, FAR_DEADLINE_MS, false, false, {}},
        {"the rest of a short answer", Hex("79"), 2, 20, false, false, Hex("1F")},
        {"a late answer", {}, 1, 20, false, false, Hex("79")},
        {"the answer to a frame not read", Hex("79"), 1, FAR_DEADLINE_MS, true, false, Hex("79")},
        {"the board after a reset", Hex("79"), 1, FAR_DEADLINE_MS, false, true, Hex("1F 1F")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        if (!c.before.empty()) {
            ASSERT_TRUE(Arrive(c.before));
        }
        CBytes got(std::max<uint32_t>(c.nRead, 1));
        if (c.nRead)
            m_port.ReadWithin(got.data(), c.nRead, c.nReadMs);
        if (c.bWrite) {
            ASSERT_NE(m_port.Write(frame.data(), static_cast<uint32_t>(frame.size()), nullptr), 0);
            ASSERT_EQ(m_pty.Receive(frame.size(), std::chrono::seconds(2)), frame);
        }
        if (c.bMoveLine)
            m_port.SetLine(EModemLine::Dtr, true);
        if (!c.after.empty()) {
            ASSERT_TRUE(Arrive(c.after));
        }
        EXPECT_EQ(m_port.Purge(), 1);
        ASSERT_TRUE(Arrive(Hex("55")));
        uint8_t nByte = 0;
        EXPECT_EQ(m_port.ReadWithin(&nByte, 1, FAR_DEADLINE_MS), 1);
        EXPECT_EQ(nByte, 0x55);
        EXPECT_EQ(m_port.ReadWithin(&nByte, 1, 0), 0) << "more than the answer was left";
    }
}

// The read's wake count (VMIN) is set from settings the port keeps: a
// change made through the port meanwhile (the hang-up on close turned off
// for the boot lines, a new rate) is not undone by the next read's setting.
TEST_F(CPtyPortQueue, ReadsDoNotUndoTheLineSettingsChangedBetweenThem)
{
    const auto hangsUp = [](const struct termios& s) { return (s.c_cflag & HUPCL) != 0; };
    const auto rate = [](const struct termios& s) { return cfgetospeed(&s); };
    const struct
    {
        const char* pszCase;
        std::function<void(CSerialPort&)> change;
        std::function<bool(const struct termios&)> changed;
    } cases[] = {
        {"a line moved", [](CSerialPort& port) { port.SetLine(EModemLine::Rts, true); },
         [&](const struct termios& s) { return !hangsUp(s); }},
        {"a new rate", [](CSerialPort& port) { port.SetBaud(1200); },
         [&](const struct termios& s) { return rate(s) == static_cast<speed_t>(B1200); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        m_port.Close();
        struct termios settings;
        ASSERT_EQ(tcgetattr(m_hWatch, &settings), 0);
        settings.c_cflag |= HUPCL;
        cfsetospeed(&settings, B115200);
        cfsetispeed(&settings, B115200);
        ASSERT_EQ(tcsetattr(m_hWatch, TCSANOW, &settings), 0);
        ASSERT_EQ(m_port.Open(m_pty.SlavePath().c_str(), 115200), 1);
        uint8_t buffer[8];
        EXPECT_EQ(m_port.ReadWithin(buffer, 4, 5), 0);      // sets VMIN 4 from the settings as they are
        ASSERT_TRUE(tcgetattr(m_hWatch, &settings) == 0 && !c.changed(settings));
        c.change(m_port);
        EXPECT_EQ(m_port.ReadWithin(buffer, 8, 5), 0);      // sets VMIN 8
        ASSERT_EQ(tcgetattr(m_hWatch, &settings), 0);
        EXPECT_EQ(settings.c_cc[VMIN], 8) << "the read did not set its wake count";
        EXPECT_TRUE(c.changed(settings)) << "the read undid the change";
    }
}

TEST(SerialPort, MissingDeviceFailsToOpen)
{
    CSerialPort port;
    EXPECT_EQ(port.Open("/dev/quorvel-no-such-port", 115200), 0);
    EXPECT_FALSE(port.IsOpen());
    uint8_t nByte = 0;
    EXPECT_EQ(port.Read(&nByte, 1), 0);
    EXPECT_EQ(port.Write(&nByte, 1, nullptr), 0);
    EXPECT_EQ(port.Close(), 1);
}

// A file or a FIFO named as the port by mistake would take the chip's bytes
// (the first one 0x7F over a firmware file): only a device is opened.
TEST(SerialPort, AFileOrAFifoIsNotAPort)
{
    const std::string strDir = MakeTempDir("notaport");
    const std::string strFile = strDir + "/firmware.bin";
    const std::string strFifo = strDir + "/fifo";
    std::ofstream(strFile, std::ios::binary) << "firmware";
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    for (const std::string& strPath : {strFile, strFifo, strDir}) {
        SCOPED_TRACE(strPath);
        CSerialPort port;
        EXPECT_EQ(port.Open(strPath.c_str(), 115200), 0);
        EXPECT_FALSE(port.IsOpen());
        if (strPath != strDir) {    // a folder cannot even be opened for writing
            EXPECT_EQ(port.LastOpenError(), (CPortError{EPortError::NotSerial, strPath, ""}));
        }
        const uint8_t nSync = 0x7F;
        EXPECT_EQ(port.Write(&nSync, 1, nullptr), 0);
    }
    std::ifstream in(strFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "firmware");
    std::filesystem::remove_all(strDir);
}

TEST(SerialPort, ComNameOpensTheMappedDevice)
{
    CPtyPair pty;
    CPortMap map;
    map.Set("COM12", pty.SlavePath());
    CSerialPort port;
    EXPECT_EQ(port.Open(map.Resolve("COM12").c_str(), 57600), 1);
    EXPECT_EQ(port.GetBaud(), 57600u);
    const CBytes frame = Hex("43 BC");
    port.Write(frame.data(), 2, nullptr);
    EXPECT_EQ(pty.Receive(2, std::chrono::seconds(2)), frame);
}

TEST(SerialPort, DefaultsBeforeAnyOpen)
{
    CSerialPort port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetPortNumber(), 1);
    EXPECT_EQ(port.GetBaud(), 115200u);
    EXPECT_EQ(port.Close(), 1);
}
}
